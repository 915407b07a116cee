/*
 * Holds one project entry: its data folder, kind, folder and file name. The two setters keep these
 * fields consistent, each splitting a path and passing the other part on. The file lists come from
 * the archive's entries or from the folder tree on disk. KindFiles narrows FileList to one memory
 * kind, and IsValidProject combines a signature check with FileList.
 */
#include "projects/KeloProject.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/FileSpecMatch.h"
#include "base/FsPaths.h"
#include "base/SplitText.h"
#include "base/UniqueFd.h"
#include "projects/FindFiles.h"

namespace corvane {

TKeloProject::TKeloProject(std::string dataFolder) : dataFolder_(std::move(dataFolder)) {}

void TKeloProject::Assign(const TKeloProject& other) {
  dataFolder_ = other.dataFolder_;
  kind_ = other.kind_;
  fileName_ = other.fileName_;
  folder_ = other.folder_;
}

void TKeloProject::SetFileName(const std::string& path) {
  // The early return also ends the mutual calls between SetFileName and SetFolder.
  if (path == fileName_) return;
  const std::string folder = fs_paths::FolderPart(path);
  const std::string name = fs_paths::NamePart(path);
  if (!folder.empty()) SetFolder(folder);
  const std::string extension = fs_paths::Extension(name);
  // A name without an extension keeps the previous kind.
  if (!extension.empty()) kind_ = KindFromExtension(extension);
  fileName_ = name;
}

void TKeloProject::SetFolder(const std::string& path) {
  if (path == folder_) return;
  const std::string name = fs_paths::NamePart(path);
  if (!name.empty()) SetFileName(name);
  folder_ = fs_paths::FolderPart(path);
}

StringList TKeloProject::FileList(const std::string& masks) const {
  // The folder tree is listed with every file, and the masks are applied below.
  const StringList candidates =
      IsArchive() ? ArchiveEntries() : FindFiles(fs_paths::FolderPart(FullPath()), "*.*", true);
  const StringList maskList = SplitText(masks, ';');
  StringList result;
  for (const auto& candidate : candidates) {
    for (const auto& mask : maskList) {
      // The break keeps each candidate once even when several masks match it.
      if (MatchesFileSpec(candidate, mask)) {
        result.push_back(candidate);
        break;
      }
    }
  }
  return result;
}

StringList TKeloProject::KindFiles(const std::string& masks) const {
  // Archive candidates are entry names; folder candidates are paths that begin with the folder.
  const std::string root = IsArchive() ? std::string() : fs_paths::FolderPart(FullPath());
  StringList atRoot, below;
  for (const auto& file : FileList(masks)) {
    // For example, with root "/p/", "/p/Sub/x.70A" becomes "Sub/x.70A" and goes to `below`. A path
    // outside the root is tested as it stands.
    const std::string relative = file.compare(0, root.size(), root) == 0 ? file.substr(root.size()) : file;
    // Card files are left out of every memory kind.
    if (MatchesFileSpec(relative, kDiskMasks)) continue;
    (relative.find('/') == std::string::npos ? atRoot : below).push_back(file);
  }
  // Files at the root win. Files in subfolders are used only when the root has none.
  return atRoot.empty() ? below : atRoot;
}

bool TKeloProject::IsValidProject() const {
  // Only ZIP and PIZ entries can be valid. Folders and bare program files never are.
  if (!IsArchive()) return false;
  if (kind_ == TProjectKind::pkZip) {
    // Non-blocking: a pipe named like an archive must not stop the caller waiting for a writer.
    const UniqueFd file(open(FullPath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) return false;
    char signature[2] = {};
    ssize_t got;
    do {
      got = read(file.get(), signature, sizeof signature);
    } while (got < 0 && errno == EINTR);
    // A ZIP must begin with "PK", and a short read fails the check. A PIZ gets no signature check.
    if (got != 2 || signature[0] != 'P' || signature[1] != 'K') return false;
  }
  // Besides its signature, a valid archive must also list at least one content entry.
  return !FileList(kProjectContentMasks).empty();
}

}  // namespace corvane
