#pragma once
// The tunnel's one TCP connection over POSIX sockets: the few calls TKeloRoute makes, each
// reporting failure by result and errno so the caller raises its own coded error.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::Kelo {

class RouteSocket {
 public:
  RouteSocket() = default;
  ~RouteSocket() { Close(); }
  RouteSocket(const RouteSocket&) = delete;
  RouteSocket& operator=(const RouteSocket&) = delete;

  bool Open();  // a TCP socket
  bool BindAny();
  bool SetKeepAlive();
  bool SetNoDelay();
  bool SetDontFragment();
  bool Connect(const sockaddr_in& server);
  // One blocking send of all bytes.
  bool SendAll(const void* data, std::size_t length);
  // 1 readable, 0 time-out, -1 failure; -1 ms waits without limit.
  int WaitReadable(int timeoutMs);
  // Bytes received, 0 when the peer closed, -1 on failure.
  long Receive(void* buffer, std::size_t capacity);
  void ShutdownAndClose();
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The first IPv4 address of `host`: a name when it starts with a letter, else a dotted address.
bool ResolveServer(const std::string& host, uint16_t port, sockaddr_in& out);
// The name of an address from the system's reverse lookup; empty when it has none.
std::string ReverseLookup(const sockaddr_in& address);

}  // namespace corvane::Kelo
