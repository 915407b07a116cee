#include "history/WriterLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/KeloError.h"

namespace corvane::history {
namespace {

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

WriterLock::WriterLock(const std::string& file, const std::function<bool()>& stopRequested) {
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) throw KeloError("Cannot open the lock " + file + ": " + std::strerror(errno));
  auto fail = [this](const std::string& why) {
    ::close(fd_);
    throw KeloError(why);
  };
  // Asked without blocking, so that a stop request (a signal to the job) is seen while another
  // writer holds the lock.
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) fail("Cannot lock " + file + ": " + std::strerror(errno));
    if (stopRequested && stopRequested()) fail("Stopped while waiting for the lock " + file);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The holder's time as the file system counts it, so that lock files are compared with their
  // own clock. Touching the lock file gives it; its content is never read.
  struct stat own {};
  if (::futimens(fd_, nullptr) != 0 || ::fstat(fd_, &own) != 0)
    fail("Cannot stamp the lock " + file + ": " + std::strerror(errno));
  taken_ = own.st_mtim;
}

WriterLock::~WriterLock() {
  ::close(fd_);  // closing the last descriptor of the open file releases the lock
}

bool WriterLock::RemoveIfStale(const std::string& path) const {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (!Before(info.st_mtim, taken_)) return false;
  return ::unlink(path.c_str()) == 0;
}

}  // namespace corvane::history
