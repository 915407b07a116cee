#include "base/RenameNoReplace.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {

int LinkThenUnlink(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) {
    // Both names now lead to the file: take the new one back, so the call changed nothing.
    const int error = errno;
    ::unlink(to.c_str());
    return error;
  }
  return 0;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  // Only a file system that does not know the flag gets the fallback; every other error stands.
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return error;
  return LinkThenUnlink(from, to);
}

}  // namespace corvane
