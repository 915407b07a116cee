#pragma once
// Closes a discovery socket when the step that opened it ends, whatever way it ends.

#include "DiscoverySockets.h"

namespace corvane {

class SocketGuard {
 public:
  explicit SocketGuard(DiscoverySockets& sockets) : sockets_(sockets) {}
  SocketGuard(const SocketGuard&) = delete;
  SocketGuard& operator=(const SocketGuard&) = delete;
  ~SocketGuard() {
    if (handle_ >= 0) sockets_.Close(handle_);
  }

  bool Open() {
    handle_ = sockets_.OpenUdp();
    return handle_ >= 0;
  }
  int get() const { return handle_; }

 private:
  DiscoverySockets& sockets_;
  int handle_ = -1;
};

// Keeps the socket library started for one scan or search and stops it at the end.
class SocketLibrarySession {
 public:
  explicit SocketLibrarySession(DiscoverySockets& sockets) : sockets_(sockets) {}
  SocketLibrarySession(const SocketLibrarySession&) = delete;
  SocketLibrarySession& operator=(const SocketLibrarySession&) = delete;
  ~SocketLibrarySession() {
    if (started_) sockets_.Cleanup();
  }

  // 0, or the code for a failed start (-1) or a wrong version (-2).
  int Start() {
    std::uint16_t granted = 0;
    if (!sockets_.Startup(kVersion, granted)) return -1;
    started_ = true;
    return granted == kVersion ? 0 : -2;
  }

 private:
  static constexpr std::uint16_t kVersion = 0x0202;
  DiscoverySockets& sockets_;
  bool started_ = false;
};

}  // namespace corvane
