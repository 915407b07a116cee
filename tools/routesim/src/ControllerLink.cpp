/*
 * Keeps one connected UDP socket to a controller and trades a packet for its reply. Open replaces
 * any earlier socket. Exchange drains stale datagrams, sends the packet padded to even length, and
 * returns the first reply of six or more bytes trimmed to its declared length, or nothing on a
 * send failure or timeout.
 */
#include "ControllerLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace routesim {

ControllerLink::~ControllerLink() {
  if (fd_ >= 0) ::close(fd_);
}

bool ControllerLink::Open(const std::string& address, uint16_t port) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) return false;
  return ::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
}

std::vector<uint8_t> ControllerLink::Exchange(const std::vector<uint8_t>& packet, int timeoutMs) {
  uint8_t buffer[2048];
  // A late reply of an earlier packet must not pass for this one's.
  while (::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
  std::vector<uint8_t> datagram = packet;
  if (datagram.size() % 2 != 0) datagram.push_back(0);
  if (::send(fd_, datagram.data(), datagram.size(), 0) < 0) return {};
  for (;;) {
    pollfd waiter{fd_, POLLIN, 0};
    const int r = ::poll(&waiter, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return {};
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 6) continue;
    // Bytes 4 and 5 hold a big-endian body length after a six-byte head: 0x01 0x02 gives 264,
    // capped at what actually arrived.
    std::size_t length = 6 + ((static_cast<std::size_t>(buffer[4]) << 8) | buffer[5]);
    if (length > static_cast<std::size_t>(n)) length = static_cast<std::size_t>(n);
    return std::vector<uint8_t>(buffer, buffer + length);
  }
}

}  // namespace routesim
