// Kind E over TCP (protocol 6): the datagram layout without the byte that evens its length, carried
// on one stream socket. TCP may deliver a reply in any number of pieces; they are put together here
// from the 6-byte header and the frame length it announces.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "protocol/ByteOrder.h"
#include "protocol/Datagram.h"
#include "protocol/ErrorCodes.h"
#include "protocol/SynPlcCom.h"

namespace corvane {

bool TSynPlcCom::OpenTcpSocket() {
  CloseSocket();
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (socket_ < 0) {
    SocketFailure("socket failed:\n\n", errno);
    return false;
  }
  const int on = 1;
  // Linux sets the don't-fragment bit through path MTU discovery.
  const int dontFragment = IP_PMTUDISC_DO;
  if (::setsockopt(socket_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
      ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0 ||
      ::setsockopt(socket_, IPPROTO_IP, IP_MTU_DISCOVER, &dontFragment, sizeof dontFragment) != 0) {
    SocketFailure("setsockopt failed:\n\n", errno);
    return false;
  }
  return ConnectSocket();
}

bool TSynPlcCom::ReceiveStreamDatagram(std::size_t& length) {
  using Clock = std::chrono::steady_clock;
  // One limit for the whole reply, so that a peer trickling bytes cannot stretch the wait.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs < 0 ? 0 : TimeoutMs);
  std::size_t have = 0;
  std::size_t need = kDatagramHeader;
  while (have < need) {
    int waitMs = -1;
    if (TimeoutMs >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      waitMs = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd waiter{socket_, POLLIN, 0};
    const int ready = ::poll(&waiter, 1, waitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t received = ::recv(socket_, incoming_ + have, need - have, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) return false;  // failure, or the peer closed the connection
    have += static_cast<std::size_t>(received);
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
