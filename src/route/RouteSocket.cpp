/*
 * Wraps one IPv4 TCP descriptor for the tunnel: Open, the option setters and Connect prepare it,
 * SendAll, WaitReadable and Receive move data, and ShutdownAndClose or Close release it, leaving
 * fd_ at -1 again. Each call reports by its result and leaves errno from the failing system call,
 * and calls interrupted by EINTR in connect, send, poll and recv are retried. Two free functions
 * turn a host text into an address and an address back into a name.
 */
#include "route/RouteSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "base/DottedAddress.h"

namespace corvane::Kelo {

bool RouteSocket::Open() {
  // Releases any earlier descriptor first, so opening again does not leak one.
  Close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  return fd_ >= 0;
}

bool RouteSocket::BindAny() {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  // Port 0 with INADDR_ANY lets the kernel pick the local address and port.
  local.sin_port = 0;
  return ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

bool RouteSocket::SetKeepAlive() {
  const int on = 1;
  return ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
}

bool RouteSocket::SetNoDelay() {
  const int on = 1;
  return ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

bool RouteSocket::SetDontFragment() {
  // Linux sets the don't-fragment bit through path MTU discovery.
  const int mode = IP_PMTUDISC_DO;
  return ::setsockopt(fd_, IPPROTO_IP, IP_MTU_DISCOVER, &mode, sizeof mode) == 0;
}

bool RouteSocket::Connect(const sockaddr_in& server) {
  for (;;) {
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool RouteSocket::SendAll(const void* data, std::size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (length > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE failure instead of a SIGPIPE that
    // would end the process; after a partial send the pointer moves on and the rest is sent.
    const ssize_t sent = ::send(fd_, p, length, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

int RouteSocket::WaitReadable(int timeoutMs) {
  for (;;) {
    pollfd waiter{fd_, POLLIN, 0};
    const int ready = ::poll(&waiter, 1, timeoutMs < 0 ? -1 : timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    return ready < 0 ? -1 : (ready == 0 ? 0 : 1);
  }
}

long RouteSocket::Receive(void* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, capacity, 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

void RouteSocket::ShutdownAndClose() {
  if (fd_ < 0) return;
  ::shutdown(fd_, SHUT_RDWR);
  Close();
}

void RouteSocket::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

bool ResolveServer(const std::string& host, uint16_t port, sockaddr_in& out) {
  out = sockaddr_in{};
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  if (host.empty()) return false;
  if (std::isalpha(static_cast<unsigned char>(host[0])) == 0) {
    // Four decimal numbers, as every typed address is read ("010" is ten).
    const auto address = ParseDottedAddress(host);
    if (address) out.sin_addr.s_addr = *address;
    return address.has_value();
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Only the first IPv4 result of the lookup is used.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  out.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

std::string ReverseLookup(const sockaddr_in& address) {
  char name[NI_MAXHOST] = {};
  // NI_NAMEREQD makes the lookup fail, rather than return the numeric address, when there is no
  // name, which is what produces the empty result.
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, name, sizeof name, nullptr, 0,
                  NI_NAMEREQD) != 0)
    return {};
  return name;
}

}  // namespace corvane::Kelo
