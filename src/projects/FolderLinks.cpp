/*
 * Looks for symbolic links in a project folder tree and refuses such a folder with a KeloError.
 * The walk descends into real folders only, down to a depth limit, and stops at the first link
 * met.
 */
#include "projects/FolderLinks.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "base/FsPaths.h"
#include "base/KeloError.h"

namespace corvane {
namespace {

// Deeper than any project; a loop of bind mounts must not recurse without end.
constexpr int kMaxDepth = 64;

// `folder` ends with "/" so that entry paths can be built by plain concatenation.
std::optional<std::string> FirstLinkBelow(const std::string& folder, int depth) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return std::nullopt;
  while (const dirent* item = readdir(dir.get())) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + name;
    struct stat info {};
    // lstat reports the link itself rather than its target, so a link to a folder is returned, not
    // entered.
    if (lstat(path.c_str(), &info) != 0) continue;
    // The first link in directory-read order wins. That order is not sorted.
    if (S_ISLNK(info.st_mode)) return path;
    // Folders deeper than kMaxDepth are skipped without a result.
    if (S_ISDIR(info.st_mode) && depth < kMaxDepth)
      if (auto found = FirstLinkBelow(path + "/", depth + 1)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> FirstSymbolicLink(const std::string& folder) {
  if (folder.empty()) return std::nullopt;
  return FirstLinkBelow(fs_paths::WithTrailingSlash(folder), 0);
}

void RefuseFolderLinks(const std::string& folder) {
  // The message is the constant followed by the link's full path.
  if (const auto link = FirstSymbolicLink(folder)) throw KeloError(kFolderEntryIsLink + *link);
}

}  // namespace corvane
