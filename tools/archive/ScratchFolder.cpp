/*
 * Creates a uniquely named folder under TMPDIR (or /tmp when that is unset or empty) on
 * construction, keeps its path with a trailing slash, and passes that path to DeleteFolder on
 * destruction.
 */
#include "ScratchFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "projects/DeleteFolder.h"
#include "projects/KeloError.h"

namespace corvane::archive_tool {

ScratchFolder::ScratchFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/corvane-archive.XXXXXX";
  // mkdtemp rewrites the X characters in place, so it needs this writable, nul-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr)
    throw KeloError("Could not create a scratch folder: " + std::string(std::strerror(errno)));
  path_ = std::string(buffer.data()) + "/";
}

ScratchFolder::~ScratchFolder() {
  DeleteFolder(path_);
}

}  // namespace corvane::archive_tool
