/*
 * Records what one extraction writes, then either renames every hidden file to its real name or
 * removes it all. Each folder is reached from the open destination descriptor level by level,
 * never through a link. Files and folders are kept in the order recorded. Commit must come first,
 * and Undo after a failed Commit or instead of it.
 */
#include "projects/ExtractionTrail.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/FsPaths.h"
#include "base/UniqueFd.h"

namespace corvane {
namespace {

// The folder at `path` below `base`, level by level without following a link.
UniqueFd OpenBelow(int base, const std::string& path) {
  // Works on a duplicate so that replacing or closing `current` never closes `base_`. An empty
  // path returns that duplicate, the destination itself.
  UniqueFd current(dup(base));
  std::size_t start = 0;
  while (current.get() >= 0 && start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string level = path.substr(start, end - start);
    // O_NOFOLLOW refuses a link at any level, and a failed level leaves a negative descriptor that
    // ends the loop. For example, "A/B" opens "A", then "B" inside it.
    current = UniqueFd(openat(current.get(), level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    start = end + 1;
  }
  return current;
}

}  // namespace

void ExtractionTrail::FolderMade(const std::string& path) {
  folders_.push_back(path);
}

void ExtractionTrail::FileWritten(const std::string& folder, const std::string& hiddenName,
                                  const std::string& name, bool replaces) {
  files_.push_back({folder, hiddenName, name, replaces});
}

bool ExtractionTrail::Commit(std::string& failed) {
  for (File& file : files_) {
    const UniqueFd folder = OpenBelow(base_, file.folder);
    // Both names lie in the same folder, so the rename moves nothing between folders.
    if (folder.get() < 0 ||
        renameat(folder.get(), file.hiddenName.c_str(), folder.get(), file.name.c_str()) != 0) {
      failed = file.folder.empty() ? file.name : file.folder + "/" + file.name;
      return false;
    }
    // Undo uses this mark to know which name the file now has.
    file.renamed = true;
  }
  return true;
}

void ExtractionTrail::Undo() {
  for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
    // Such a file stays, because removing it would leave neither the old file nor the new one.
    if (it->renamed && it->replaces) continue;  // the file it replaced is gone: this one stays
    const UniqueFd folder = OpenBelow(base_, it->folder);
    if (folder.get() >= 0) unlinkat(folder.get(), (it->renamed ? it->name : it->hiddenName).c_str(), 0);
  }
  files_.clear();
  // Reversed, folders come deepest first, since a parent is recorded before its children.
  // AT_REMOVEDIR fails on a folder that still holds something, which then stays.
  for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
    const UniqueFd parent = OpenBelow(base_, fs_paths::WithoutTrailingSlash(fs_paths::FolderPart(*it)));
    if (parent.get() >= 0) unlinkat(parent.get(), fs_paths::NamePart(*it).c_str(), AT_REMOVEDIR);
  }
  folders_.clear();
}

}  // namespace corvane
