/*
 * Makes a private, uniquely named folder through mkdtemp below TMPDIR, or below /tmp when TMPDIR
 * is unset or empty, keeps its path with a trailing slash, and removes it through DeleteFolder
 * when the object is destroyed.
 */
#include "history/HistoryScratch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "projects/DeleteFolder.h"
#include "projects/KeloError.h"

namespace corvane::history {

HistoryScratch::HistoryScratch() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/corvane-history.XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
  // pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr)
    throw KeloError("Cannot create a scratch folder: " + std::string(std::strerror(errno)));
  path_ = std::string(buffer.data()) + "/";
}

HistoryScratch::~HistoryScratch() {
  DeleteFolder(path_);
}

}  // namespace corvane::history
