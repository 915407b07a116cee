// The discovery socket operations on POSIX sockets. The socket library needs no start or stop here.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "DiscoverySockets.h"
#include "LocalInterfaces.h"

namespace corvane {
namespace {

// Reported as the granted version whatever is requested; Startup always succeeds and Cleanup does
// nothing.
constexpr std::uint16_t kSocketVersion = 0x0202;

// `address` is stored as given, so it must already be in network byte order; only `port` is
// converted from host order.
sockaddr_in SocketAddress(std::uint32_t address, std::uint16_t port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_addr.s_addr = address;
  result.sin_port = htons(port);
  return result;
}

// Turns one boolean socket-level option on; false when setsockopt fails.
bool SetFlag(int socket, int option) {
  const int on = 1;
  return setsockopt(socket, SOL_SOCKET, option, &on, sizeof on) == 0;
}

class PosixDiscoverySockets final : public DiscoverySockets {
 public:
  bool Startup(std::uint16_t requested, std::uint16_t& granted) override {
    granted = kSocketVersion;
    return true;
  }
  void Cleanup() override {}

  std::vector<std::uint32_t> LocalAddresses() override { return ScanInterfaceAddresses(); }
  std::vector<std::uint32_t> LocalBroadcastAddresses() override { return InterfaceBroadcastAddresses(); }

  // SOCK_CLOEXEC keeps the descriptor out of programs started by exec; a failure gives -1, as
  // socket returns it.
  int OpenUdp() override { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP); }
  bool SetReuseAddress(int socket) override { return SetFlag(socket, SO_REUSEADDR); }
  bool SetBroadcast(int socket) override { return SetFlag(socket, SO_BROADCAST); }

  // The current flags are read first so that O_NONBLOCK is added without clearing the others; a
  // failed read gives false.
  bool SetNonBlocking(int socket) override {
    const int flags = fcntl(socket, F_GETFL, 0);
    return flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
  }

  bool Bind(int socket, std::uint32_t address, std::uint16_t port) override {
    const sockaddr_in local = SocketAddress(address, port);
    return bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
  }

  // Gives the port the system chose after a bind to port 0; also false when the bound address is
  // not IPv4.
  bool LocalPort(int socket, std::uint16_t& port) override {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET) {
      return false;
    }
    port = ntohs(local.sin_port);
    return true;
  }

  bool Connect(int socket, std::uint32_t address, std::uint16_t port) override {
    const sockaddr_in peer = SocketAddress(address, port);
    return connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
  }

  // An interrupted send is retried; MSG_NOSIGNAL makes a broken socket give an error instead of
  // raising SIGPIPE. Returns the byte count, or -1.
  long Send(int socket, const std::uint8_t* bytes, std::size_t length) override {
    ssize_t sent;
    do {
      sent = send(socket, bytes, length, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return static_cast<long>(sent);
  }

  ReceiveStatus Receive(int socket, std::uint8_t* buffer, std::size_t capacity, std::size_t& length,
                        std::uint32_t& source) override {
    sockaddr_in sender{};
    socklen_t senderSize = sizeof sender;
    ssize_t received;
    do {
      // MSG_TRUNC reports the datagram's full size, so a cut-off datagram is recognised as such.
      received =
          recvfrom(socket, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&sender), &senderSize);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
      // On a non-blocking socket an empty queue is kNoData, not an error.
      return errno == EAGAIN || errno == EWOULDBLOCK ? ReceiveStatus::kNoData : ReceiveStatus::kError;
    }
    source = sender.sin_addr.s_addr;
    // With MSG_TRUNC the count can exceed the buffer: a 700-byte datagram into a 512-byte buffer
    // gives length 512 and kOversized, with the first 512 bytes kept.
    if (static_cast<std::size_t>(received) > capacity) {
      length = capacity;
      return ReceiveStatus::kOversized;
    }
    length = static_cast<std::size_t>(received);
    return ReceiveStatus::kDatagram;
  }

  // A fixed deadline keeps polls restarted after signals from stretching the total wait; a
  // negative or zero time-out polls once without blocking.
  bool WaitReadable(int socket, int timeoutMs) override {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
      // Rounding up keeps a remainder under one millisecond from becoming a zero-time poll that
      // gives up early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd watched{socket, POLLIN, 0};
      const int ready = poll(&watched, 1, left > 0 ? static_cast<int>(left) : 0);
      if (ready > 0) return true;
      // A signal cuts the wait short; the rest of it is still waited.
      if (ready < 0 && errno == EINTR && left > 0) continue;
      // Reached on time-out, on an interruption with no time left, and on any poll error other
      // than EINTR.
      return false;
    }
  }

  void Close(int socket) override { close(socket); }
};

}  // namespace

// A function-local static: every caller shares one instance, built on first use.
DiscoverySockets& SystemSockets() {
  static PosixDiscoverySockets sockets;
  return sockets;
}

}  // namespace corvane
