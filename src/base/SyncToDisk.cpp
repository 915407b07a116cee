#include "base/SyncToDisk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/FsPaths.h"
#include "base/UniqueFd.h"

namespace corvane {

int SyncFd(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int SyncFile(const std::string& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  return file.get() < 0 ? errno : SyncFd(file.get());
}

int SyncFolder(const std::string& folder) {
  const UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return errno;
  const int error = SyncFd(dir.get());
  // Some file systems cannot sync a folder; their names are as safe as they get.
  return error == EINVAL || error == EROFS ? 0 : error;
}

int SyncFolderOf(const std::string& path) {
  return SyncFolder(fs_paths::FolderPart(path));
}

}  // namespace corvane
