/*
 * Carries protocol datagrams over a non-blocking UDP socket. Open discards any earlier socket,
 * creates a new one, binds it on every interface to the local port asked for, and hands over to
 * Connect for the remote end. After that, Send puts one request into one datagram. Receive waits
 * with poll for one reply datagram and reads it into incoming_, the same buffer DiscardWaiting
 * empties one datagram at a time.
 */
#include "protocol/UdpChannel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "protocol/ChannelKinds.h"
#include "protocol/ErrorCodes.h"

namespace corvane {

bool UdpChannel::Open(const std::string& target, uint16_t remotePort, uint16_t& localPort,
                      ChannelFailure& failure) {
  // Reopening starts from a closed socket, so the earlier descriptor is not kept alongside the new
  // one.
  CloseSocket();
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (socket_ < 0) return Fail(failure, "socket failed:\n\n", errno);
  const int flags = fcntl(socket_, F_GETFL, 0);
  // Non-blocking mode lets a recv after a spurious poll wakeup return at once instead of hanging.
  if (flags < 0 || fcntl(socket_, F_SETFL, flags | O_NONBLOCK) < 0)
    return Fail(failure, "ioctlsocket failed:\n\n", errno);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(localPort);
  if (::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
    return Fail(failure, "socket bind failed:\n\n", errno);
  return Connect(target, remotePort, localPort, failure);
}

Carriage UdpChannel::Traits() const {
  return ChannelKindOf(ChannelName::Udp).carriage;
}

void UdpChannel::DiscardWaiting() {
  // A datagram still waiting belongs to an earlier exchange.
  (void)::recv(socket_, incoming_, sizeof incoming_, MSG_DONTWAIT);
}

bool UdpChannel::Send(std::span<const uint8_t> request, ChannelFailure& failure) {
  for (;;) {
    const ssize_t sent = ::send(socket_, request.data(), request.size(), MSG_NOSIGNAL);
    // A send interrupted by a signal is simply repeated.
    if (sent < 0 && errno == EINTR) continue;
    // A datagram goes whole or not at all.
    if (sent < 0 || static_cast<std::size_t>(sent) != request.size()) {
      failure.code = err::IpSendFailed;
      return false;
    }
    return true;
  }
}

bool UdpChannel::Receive(int32_t waitMs, std::span<const uint8_t>& received, ChannelFailure& failure) {
  for (;;) {
    pollfd waiter{socket_, POLLIN, 0};
    // A negative waitMs waits without limit. Each retry after EINTR or EAGAIN polls again with the
    // full wait, so the total wait can exceed waitMs.
    const int ready = ::poll(&waiter, 1, waitMs < 0 ? -1 : waitMs);
    if (ready < 0 && errno == EINTR) continue;
    // A timeout (0) and a poll error both end in IpReplyFailed.
    if (ready <= 0) break;
    const ssize_t length = ::recv(socket_, incoming_, sizeof incoming_, 0);
    if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (length < 0) break;
    received = std::span<const uint8_t>(incoming_, static_cast<std::size_t>(length));
    return true;
  }
  failure.code = err::IpReplyFailed;
  return false;
}

}  // namespace corvane
