#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "base/BoundedRead.h"
#include "base/FsPaths.h"
#include "base/KeloError.h"
#include "base/UniqueFd.h"
#include "projects/ArchiveEntryName.h"
#include "projects/ArchiveMessages.h"
#include "projects/ExtractionTrail.h"
#include "projects/KeloProject.h"
#include "projects/ZipExtendedTime.h"
#include "projects/ZipHandle.h"

namespace corvane {
namespace {

using namespace archive_messages;

struct PlannedEntry {
  zip_uint64_t index;
  std::string name;  // normalized, for events and messages
  std::vector<std::string> levels;
  bool isFolder;
  std::int64_t size;
  time_t mtime;
  bool hasMtime;
};

bool IsSymbolicLink(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Whether the entry's path below a destination folder text of `folderLength` characters stays
// within what this system can reach by path. Deeper files would never be found by the folder
// search (the load would silently leave them out), and a tree thousands of levels deep cannot
// be removed again without exhausting descriptors or the stack.
bool FitsPathLimits(std::size_t folderLength, const std::vector<std::string>& levels) {
  std::size_t length = folderLength;
  for (const auto& level : levels) {
    if (level.size() > NAME_MAX) return false;
    length += level.size() + 1;
  }
  return length <= PATH_MAX;  // the extra "/" counted for the last level stands for the final NUL
}

// Every entry is checked before anything is written, so a refused archive leaves no trace.
std::vector<PlannedEntry> PlanExtraction(zip_t* archive, zip_int64_t count, std::size_t folderLength) {
  std::vector<PlannedEntry> plan;
  plan.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The same reading of names as the listing, so that files land under the listed names.
    if (zip_stat_index(archive, index, ZIP_FL_ENC_GUESS, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
      throw KeloError(kNoFilesOrBadArchive);
    PlannedEntry entry;
    entry.index = index;
    entry.name = NormalizeEntryName(stat.name);
    if (IsSymbolicLink(archive, index)) throw KeloError(kEntryIsLink + entry.name);
    if (!SafeEntryLevels(entry.name, entry.levels)) throw KeloError(kEntryOutside + entry.name);
    if (!FitsPathLimits(folderLength, entry.levels)) throw KeloError(kEntryTooLong + entry.name);
    entry.isFolder = entry.name.back() == '/';
    entry.size = (stat.valid & ZIP_STAT_SIZE) ? static_cast<std::int64_t>(stat.size) : 0;
    entry.hasMtime = (stat.valid & ZIP_STAT_MTIME) != 0;
    entry.mtime = entry.hasMtime ? stat.mtime : 0;
    if (std::time_t exact = 0; GetZipExtendedTime(archive, index, exact)) {
      entry.hasMtime = true;
      entry.mtime = exact;
    }
    plan.push_back(std::move(entry));
  }
  return plan;
}

// The first `depth` levels of the entry joined by "/".
std::string LevelPath(const PlannedEntry& entry, std::size_t depth) {
  std::string path;
  for (std::size_t i = 0; i < depth; ++i) path += (i == 0 ? "" : "/") + entry.levels[i];
  return path;
}

// Opens (creating where missing, noted in `trail`) the first `depth` levels below `base`. A level
// that exists as a link or a file fails: the entry would leave the destination or cannot be placed.
UniqueFd OpenFolderLevels(int base, const PlannedEntry& entry, std::size_t depth, ExtractionTrail& trail) {
  UniqueFd current(dup(base));
  for (std::size_t i = 0; i < depth && current.get() >= 0; ++i) {
    const char* level = entry.levels[i].c_str();
    if (mkdirat(current.get(), level, 0777) == 0) {
      trail.FolderMade(LevelPath(entry, i + 1));
    } else if (errno != EEXIST) {
      current = UniqueFd();
      break;
    }
    current = UniqueFd(openat(current.get(), level, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  if (current.get() < 0) throw KeloError(kCannotExtractEntry + entry.name);
  return current;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

enum class CopyResult { Ok, Failed, LargerThanListed };

// Writes the entry's data, never more than the size the archive's directory lists for it: the
// free-space check counted that size, and a directory that understates an entry must not fill the
// disk behind the check's back.
CopyResult CopyEntryData(zip_t* archive, const PlannedEntry& entry, int out, const ProgressHandler& handler) {
  std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive, entry.index, 0));
  if (!file) return CopyResult::Failed;
  std::vector<char> buffer(64 * 1024);
  CopyResult result = CopyResult::Ok;
  std::int64_t written = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
    if (got < 0) result = CopyResult::Failed;
    if (got <= 0) break;
    if (got > entry.size - written) {
      result = CopyResult::LargerThanListed;
      break;
    }
    if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(got))) {
      result = CopyResult::Failed;
      break;
    }
    written += got;
    if (handler) handler(ArchiveEvent::Bytes, entry.name, got);
  }
  // Closing checks the CRC of a fully read entry.
  if (zip_fclose(file.release()) != 0 && result == CopyResult::Ok) result = CopyResult::Failed;
  return result;
}

// A hidden name beside the entry's for its data until every entry is written (".NAME.part-PID-N", the
// form of every unfinished file of this program; without the name where that would be too long).
// Never the name of another entry of the archive.
UniqueFd CreateHidden(int folder, const PlannedEntry& entry, const std::set<std::string>& planned,
                      std::string& hiddenName) {
  static std::atomic<unsigned> counter{0};
  const std::string& name = entry.levels.back();
  const std::string folderPath = LevelPath(entry, entry.levels.size() - 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string suffix =
        ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    hiddenName = name.size() + 1 + suffix.size() <= NAME_MAX ? "." + name + suffix : suffix;
    if (planned.count(folderPath.empty() ? hiddenName : folderPath + "/" + hiddenName) != 0) continue;
    UniqueFd out(
        openat(folder, hiddenName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (out.get() >= 0 || errno != EEXIST) return out;
  }
  return UniqueFd();
}

void ExtractFile(zip_t* archive, int base, const PlannedEntry& entry, const std::set<std::string>& planned,
                 const ProgressHandler& handler, ExtractionTrail& trail) {
  const UniqueFd folder = OpenFolderLevels(base, entry, entry.levels.size() - 1, trail);
  const char* name = entry.levels.back().c_str();
  // An existing file (or link) is replaced once every entry is in, never written through.
  struct stat info {};
  const bool replaces = fstatat(folder.get(), name, &info, AT_SYMLINK_NOFOLLOW) == 0;
  if (replaces && S_ISDIR(info.st_mode)) throw KeloError(kCannotExtractEntry + entry.name);
  std::string hiddenName;
  UniqueFd out = CreateHidden(folder.get(), entry, planned, hiddenName);
  if (out.get() < 0) throw KeloError(kCannotExtractEntry + entry.name);
  trail.FileWritten(LevelPath(entry, entry.levels.size() - 1), hiddenName, name, replaces);
  const CopyResult result = CopyEntryData(archive, entry, out.get(), handler);
  if (result != CopyResult::Ok)
    throw KeloError((result == CopyResult::LargerThanListed ? kEntryLargerThanListed : kCannotExtractEntry) +
                    entry.name);
  if (entry.hasMtime) {
    const timespec times[2] = {{0, UTIME_OMIT}, {entry.mtime, 0}};
    futimens(out.get(), times);
  }
  if (!out.Reset()) throw KeloError(kCannotExtractEntry + entry.name);
}

// What the files take on disk: whole blocks each. Entries that claim more than any disk holds
// saturate the sum instead of wrapping it around.
std::uint64_t SpaceNeeded(const std::vector<PlannedEntry>& plan) {
  constexpr std::uint64_t kBlock = 4096;
  std::uint64_t needed = 0;
  for (const auto& entry : plan) {
    const auto size = static_cast<std::uint64_t>(entry.size);
    const std::uint64_t blocks = size / kBlock + (size % kBlock != 0 ? 1 : 0);
    if (blocks > (UINT64_MAX - needed) / kBlock) return UINT64_MAX;
    needed += blocks * kBlock;
  }
  return needed;
}

// Refuses, before anything is written, an archive whose entries would not fit into the folder
// with the margin left free.
void CheckFreeSpace(const std::vector<PlannedEntry>& plan, const std::string& folder,
                    const FreeSpaceFunction& freeSpace) {
  const std::string shown = folder.empty() ? std::string("./") : folder;
  const std::optional<std::uint64_t> available = (freeSpace ? freeSpace : FreeBytesIn)(shown);
  if (!available) throw KeloError(kCannotTellFreeSpace + shown);
  const std::uint64_t needed = SpaceNeeded(plan);
  if (needed > UINT64_MAX - kExtractionMargin || needed + kExtractionMargin > *available)
    throw KeloError(std::string(kNotEnoughSpace) + "its entries need " + SizeText(needed) + " and " +
                    SizeText(kExtractionMargin) + " are kept free, but " + shown + " has " +
                    SizeText(*available) + " free");
}

// Writes the planned entries below `base`. Each file is written under a hidden name and takes its own
// only when every entry is in: an entry refused halfway (a CRC error, more data than listed) takes
// back every one written before it, and the files that stood there before stay as they were.
void ExtractPlanned(zip_t* archive, int base, const std::vector<PlannedEntry>& plan,
                    const ProgressHandler& handler) {
  ExtractionTrail trail(base);
  try {
    std::set<std::string> planned;
    for (const auto& entry : plan) planned.insert(LevelPath(entry, entry.levels.size()));
    if (handler) {
      std::int64_t total = 0;
      for (const auto& entry : plan) total += entry.size;
      handler(ArchiveEvent::FileCount, std::string(), static_cast<std::int64_t>(plan.size()));
      handler(ArchiveEvent::TotalBytes, std::string(), total);
    }
    for (const auto& entry : plan) {
      if (handler) handler(ArchiveEvent::FileBegins, entry.name, entry.size);
      if (entry.isFolder) {
        OpenFolderLevels(base, entry, entry.levels.size(), trail);
      } else {
        ExtractFile(archive, base, entry, planned, handler, trail);
      }
    }
    if (std::string failed; !trail.Commit(failed)) throw KeloError(kCannotExtractEntry + failed);
  } catch (...) {
    trail.Undo();
    throw;
  }
  if (handler) handler(ArchiveEvent::BatchEnd, std::string(), 0);
}

// The destination's levels that do not exist yet, deepest first: made by the extraction, and removed
// again when it fails.
std::vector<std::string> MissingFolders(const std::string& folder) {
  std::vector<std::string> missing;
  for (std::string path = fs_paths::WithoutTrailingSlash(folder);
       !path.empty() && path != "/" && !fs_paths::PathEntryExists(path);
       path = fs_paths::WithoutTrailingSlash(fs_paths::FolderPart(path)))
    missing.push_back(path);
  return missing;
}

// Removes each folder if it is empty (deepest first).
void RemoveFolders(const std::vector<std::string>& folders) {
  for (const std::string& path : folders) rmdir(path.c_str());
}

}  // namespace

std::optional<std::uint64_t> FreeBytesIn(const std::string& folder) {
  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

bool TKeloProject::ExtractTo(const std::string& destination, const ProgressHandler& handler,
                             const FreeSpaceFunction& freeSpace) const {
  const std::string folder = fs_paths::WithTrailingSlash(destination);
  if (!IsArchive()) throw KeloError(kNotArchive);
  if (!fs_paths::FileExists(FullPath())) throw KeloError(kArchiveNotFound);
  // A refused archive leaves no trace: not even the destination folder, when this call made it.
  const std::vector<std::string> made = MissingFolders(folder);
  try {
    if (!folder.empty() && !fs_paths::CreateFolders(folder)) throw KeloError(kCannotCreateDestination);
    // A PIZ is read in place: its ZIP form written into the destination would stand among the
    // extracted files as if the archive held it.
    const ZipHandle archive = OpenArchiveForReading(FullPath(), kind_ == TProjectKind::pkPiz);
    const zip_int64_t count = archive ? zip_get_num_entries(archive.get(), 0) : 0;
    if (count <= 0) throw KeloError(kNoFilesOrBadArchive);
    const auto plan = PlanExtraction(archive.get(), count, folder.empty() ? 2 : folder.size());
    CheckFreeSpace(plan, folder, freeSpace);
    const UniqueFd base(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (base.get() < 0) throw KeloError(kCannotCreateDestination);
    ExtractPlanned(archive.get(), base.get(), plan, handler);
  } catch (...) {
    RemoveFolders(made);
    throw;
  }
  return true;
}

}  // namespace corvane
