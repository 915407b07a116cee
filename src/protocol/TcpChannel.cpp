#include "protocol/TcpChannel.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "protocol/ByteOrder.h"
#include "protocol/ErrorCodes.h"

namespace corvane {

bool TcpChannel::Open(const std::string& target, uint16_t remotePort, uint16_t& localPort,
                      ChannelFailure& failure) {
  CloseSocket();
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (socket_ < 0) return Fail(failure, "socket failed:\n\n", errno);
  const int on = 1;
  // Linux sets the don't-fragment bit through path MTU discovery.
  const int dontFragment = IP_PMTUDISC_DO;
  if (::setsockopt(socket_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
      ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0 ||
      ::setsockopt(socket_, IPPROTO_IP, IP_MTU_DISCOVER, &dontFragment, sizeof dontFragment) != 0)
    return Fail(failure, "setsockopt failed:\n\n", errno);
  return Connect(target, remotePort, localPort, failure);
}

void TcpChannel::DiscardWaiting() {
  // Every byte still waiting belongs to a late reply; left there, the next reply would be read from
  // its middle.
  while (::recv(socket_, incoming_, sizeof incoming_, MSG_DONTWAIT) > 0) {
  }
}

bool TcpChannel::Send(std::span<const uint8_t> request, ChannelFailure& failure) {
  const uint8_t* p = request.data();
  std::size_t left = request.size();
  while (left > 0) {
    const ssize_t sent = ::send(socket_, p, left, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) {
      failure.code = err::IpSendFailed;
      return false;
    }
    // A stream may take a request in parts.
    p += sent;
    left -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool TcpChannel::Receive(int32_t waitMs, std::span<const uint8_t>& received, ChannelFailure& failure) {
  std::size_t length = 0;
  if (!ReceiveDatagram(waitMs, length)) {
    failure.code = err::IpReplyFailed;
    return false;
  }
  received = std::span<const uint8_t>(incoming_, length);
  return true;
}

bool TcpChannel::ReceiveDatagram(int32_t waitMs, std::size_t& length) {
  using Clock = std::chrono::steady_clock;
  // One limit for the whole reply, so that a peer trickling bytes cannot stretch the wait.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
  std::size_t have = 0;
  std::size_t need = kDatagramHeader;
  while (have < need) {
    int pollMs = -1;
    if (waitMs >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollMs = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd waiter{socket_, POLLIN, 0};
    const int ready = ::poll(&waiter, 1, pollMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t got = ::recv(socket_, incoming_ + have, need - have, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // failure, or the peer closed the connection
    have += static_cast<std::size_t>(got);
    if (need == kDatagramHeader && have == kDatagramHeader) {
      need = kDatagramHeader + wire::Be16(incoming_ + 4);
      // More than the incoming buffer holds is not a reply of ours.
      if (need > kMaxDatagram) return false;
    }
  }
  length = have;
  return true;
}

}  // namespace corvane
