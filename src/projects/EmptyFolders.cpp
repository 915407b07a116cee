#include "projects/EmptyFolders.h"

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace corvane {

StringList EmptyFoldersBelow(const std::string& folder) {
  namespace fs = std::filesystem;
  StringList found;
  std::error_code error;
  // Not following links, a folder's symbolic links are entries like any other and are not entered.
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code ignored;
    if (!it->is_directory(ignored) || it->is_symlink(ignored)) continue;
    if (fs::is_empty(it->path(), ignored) && !ignored) found.push_back(it->path().generic_string() + "/");
  }
  std::sort(found.begin(), found.end(),
            [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
  return found;
}

}  // namespace corvane
