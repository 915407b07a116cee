#include "history/WriterLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "projects/KeloError.h"

namespace corvane::history {

WriterLock::WriterLock(const std::string& file) {
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) throw KeloError("Cannot open the lock " + file + ": " + std::strerror(errno));
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd_);
    throw KeloError("Cannot lock " + file + ": " + std::strerror(error));
  }
}

WriterLock::~WriterLock() {
  ::close(fd_);  // closing the last descriptor of the open file releases the lock
}

}  // namespace corvane::history
