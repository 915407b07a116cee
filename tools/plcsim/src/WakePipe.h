#pragma once
// A pipe that wakes every wait of a server thread when the server stops.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace plcsim {

class WakePipe {
 public:
  ~WakePipe() { Close(); }

  bool Open(std::string& error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
      error = std::string("pipe failed: ") + std::strerror(errno);
      return false;
    }
    read_ = fds[0];
    write_ = fds[1];
    return true;
  }
  void Signal() {
    if (write_ < 0) return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(write_, &byte, 1);
  }
  void Close() {
    if (read_ >= 0) ::close(read_);
    if (write_ >= 0) ::close(write_);
    read_ = write_ = -1;
  }
  // True when `fd` is readable (or closed by its peer); false once the server stops.
  bool WaitReadable(int fd, int timeoutMs) {
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {read_, POLLIN, 0}};
      const int r = ::poll(fds, 2, timeoutMs);
      if (r < 0 && errno == EINTR) continue;
      return r > 0 && fds[1].revents == 0;
    }
  }
  // False when the server stopped during the pause.
  bool Sleep(int ms) {
    pollfd p{read_, POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
  }

 private:
  int read_ = -1;
  int write_ = -1;
};

}  // namespace plcsim
