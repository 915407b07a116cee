#include "base/DeleteFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {
namespace {

int RemoveTree(int parentFd, const char* name);

// Empties the open folder `fd`. Every name is opened relative to its folder with O_NOFOLLOW,
// so a link met on the way is removed as a link and never entered.
int EmptyFolder(int fd) {
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    close(fd);
    return error;
  }
  int result = 0;
  errno = 0;
  while (const dirent* item = readdir(dir)) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    result = RemoveTree(dirfd(dir), name.c_str());
    if (result != 0) break;
    errno = 0;
  }
  if (result == 0 && errno != 0) result = errno;
  closedir(dir);
  return result;
}

int RemoveTree(int parentFd, const char* name) {
  struct stat info {};
  if (fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) {
    // Read-only files go too; on this system only the folder's permission decides.
    return unlinkat(parentFd, name, 0) == 0 ? 0 : errno;
  }
  const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  // A read-only folder must become writable before its entries can go.
  fchmod(fd, (info.st_mode & 07777) | S_IRWXU);
  const int result = EmptyFolder(fd);
  if (result != 0) return result;
  return unlinkat(parentFd, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

}  // namespace

int DeleteFolder(const std::string& folder) {
  if (folder.empty()) return -1;
  // A trailing "/" would make the system follow a link named by the folder text.
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return 0;
  if (S_ISLNK(info.st_mode)) return unlink(path.c_str()) == 0 ? 0 : errno;
  if (!S_ISDIR(info.st_mode)) return 0;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  fchmod(fd, (info.st_mode & 07777) | S_IRWXU);
  const int result = EmptyFolder(fd);
  if (result != 0) return result;
  return rmdir(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace corvane
