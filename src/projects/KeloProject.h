// One project: a ZIP or PIZ archive, a bare program file with its folder, or a plain folder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/StringList.h"
#include "projects/ArchiveProgress.h"

namespace corvane {

enum class TProjectKind : std::int32_t {
  pkUnknown = 0,
  pkProgram = 1,
  pkZip = 2,
  pkPiz = 3,
  pkMtb = 4,
  pkTab = 5,
  pkMii = 6,
  pkMap = 7,
  pkRem = 8,
  pkDbx = 9,
};

// Kind of a file by its extension ("." included; letter case ignored).
TProjectKind KindFromExtension(const std::string& extension);
// "pkZip" and so on.
const char* KindName(TProjectKind kind);

// Masks of the content classes ("/" stands where a Windows mask has "\").
inline constexpr const char* kProgramMasks = "*.70?";
inline constexpr const char* kTableMasks = "*.MTB;*.TAB";
inline constexpr const char* kRemanentMasks = "*.REM";
inline constexpr const char* kDataboxMasks = "*.DBX";
inline constexpr const char* kDiskMasks = "*SENDROOT/*";
inline constexpr const char* kProjectContentMasks = "*.70?;*.TAB;*.MTB;*.MAP;*.REM;*.DBX;*SENDROOT/*";

// Bytes free for new files in a folder; nothing when the system cannot tell.
using FreeSpaceFunction = std::function<std::optional<std::uint64_t>(const std::string& folder)>;
// What the file system reports as available to this user.
std::optional<std::uint64_t> FreeBytesIn(const std::string& folder);
// Left free beyond what an extraction needs: the disk must not end up full after it.
inline constexpr std::uint64_t kExtractionMargin = 16 * 1024 * 1024;

class TKeloProject {
 public:
  // `dataFolder`: the data folder the entry belongs to; copies and converted entries keep it.
  explicit TKeloProject(std::string dataFolder);

  const std::string& DataFolder() const { return dataFolder_; }
  TProjectKind Kind() const { return kind_; }
  const std::string& FileName() const { return fileName_; }
  const std::string& Folder() const { return folder_; }

  void Assign(const TKeloProject& other);
  void SetFileName(const std::string& path);
  void SetFolder(const std::string& path);
  std::string FullPath() const { return folder_ + fileName_; }
  bool IsArchive() const { return kind_ == TProjectKind::pkZip || kind_ == TProjectKind::pkPiz; }

  // An archive whose listing holds program, table, register, databox or memory-card content.
  bool IsValidProject() const;

  // Candidates (archive entry names, or every file of the folder tree as full paths) that match
  // one of the ";"-separated masks, in candidate order, duplicates kept.
  StringList FileList(const std::string& masks) const;
  // The candidates for one kind of the controller's memory (program, tables, registers, databox):
  // never a card file (below "SendRoot/", which holds card files only); those in the project's
  // root when it has any, else those of its other subfolders; in candidate order.
  StringList KindFiles(const std::string& masks) const;
  StringList ProgramFiles() const { return KindFiles(kProgramMasks); }
  StringList TableFiles() const { return KindFiles(kTableMasks); }
  StringList RemanentFiles() const { return KindFiles(kRemanentMasks); }
  StringList DataboxFiles() const { return KindFiles(kDataboxMasks); }
  StringList DiskFiles() const { return FileList(kDiskMasks); }

  // Entry names of the archive in directory order, with "/" between folder levels (a PIZ is read
  // in place).
  StringList ArchiveEntries() const;
  // Extracts every entry below `destination`, recreating folders and replacing files. Entries
  // that would land outside it (absolute, "..", symbolic links) or whose path would be too long
  // for the system, or entries that together need more than `freeSpace` says is free there (less
  // kExtractionMargin), make the whole call fail before anything is written. An entry never gets
  // more bytes than the archive's directory lists for it. An entry refused while it is written (a
  // CRC error, more data than listed) takes back everything the call wrote: the destination's own
  // files are replaced only once every entry is in. A PIZ is read in place: no ZIP form of it is
  // written anywhere.
  bool ExtractTo(const std::string& destination, const ProgressHandler& handler,
                 const FreeSpaceFunction& freeSpace = FreeBytesIn) const;
  // Packs every file of the folder tree into a new ZIP at `archivePath` under relative names,
  // then removes the files and the folder tree; the entry then denotes the archive. The archive is
  // on the disk before it takes its name. A folder that holds a symbolic link is refused, as an
  // archive that holds one is. The archive is made under a hidden name beside `archivePath` first
  // (libzip adds a temporary of its own beside that, the name and "." and six letters or digits);
  // `beforeUnfinished` gets that name before anything of it is written, and may throw to stop.
  using UnfinishedHandler = std::function<void(const std::string& unfinishedPath)>;
  bool ArchiveFolder(const std::string& archivePath, const ProgressHandler& handler,
                     const UnfinishedHandler& beforeUnfinished = nullptr);
  // Puts the file at `sourcePath` into the archive under `entryName`, in place of an entry of that
  // name. The archive is rewritten beside itself and replaces the old one only when complete; the
  // other entries are copied as they are. A PIZ stays a PIZ.
  void ReplaceEntry(const std::string& entryName, const std::string& sourcePath) const;
  // Writes the other form (ZIP <-> PIZ) into the folder part of `destination`.
  std::unique_ptr<TKeloProject> ConvertArchive(const std::string& destination) const;

 private:
  std::string dataFolder_;
  TProjectKind kind_ = TProjectKind::pkUnknown;
  std::string fileName_;
  std::string folder_;
};

}  // namespace corvane
