/*
 * Serves one controller over TCP. Start binds the listener and runs Accept on its own thread,
 * which starts one Serve thread per accepted connection. Serve reads framed requests, hands them
 * to the controller, passes each record to the sink, and writes the reply, sometimes after a delay
 * or in pieces. Every blocking wait goes through the wake pipe, so Stop can signal it, join the
 * acceptor and then the connection threads, and only then close the descriptors. SetReplyPieces
 * can change the piece size at any time, because it is an atomic read by every connection.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Bytes.h"
#include "WakePipe.h"
#include "plcsim/LineServers.h"

namespace plcsim {
namespace {

// Larger than any request the client builds; a longer announced frame ends the connection.
constexpr size_t kMaxFrame = 1407;

std::string PeerText(const sockaddr_in& a) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

}  // namespace

struct TcpServer::Impl {
  Controller& controller;
  RecordSink sink;
  WakePipe wake;
  int listener = -1;
  uint16_t port = 0;
  // Zero sends each reply whole; any other value is the size of each piece a reply is split into.
  std::atomic<size_t> pieces{0};
  std::thread acceptor;
  std::mutex mutex;
  // Entries are added by the acceptor under `mutex` and are read by Stop only after the acceptor
  // has been joined; `fds` matches `connections` entry by entry.
  std::vector<std::thread> connections;
  std::vector<int> fds;

  Impl(Controller& c, RecordSink s) : controller(c), sink(std::move(s)) {}

  // Exactly `n` bytes, or false when the peer closed or the server stops.
  bool ReadExactly(int fd, uint8_t* out, size_t n) {
    size_t have = 0;
    while (have < n) {
      // A timeout of -1 waits with no limit, so only data, the peer closing or Stop can end the
      // wait.
      if (!wake.WaitReadable(fd, -1)) return false;
      const ssize_t got = ::recv(fd, out + have, n - have, 0);
      if (got < 0 && errno == EINTR) continue;
      // A return of zero means the peer closed the connection; any error other than EINTR also
      // ends it.
      if (got <= 0) return false;
      have += static_cast<size_t>(got);
    }
    return true;
  }

  bool SendReply(int fd, const Bytes& reply) {
    // With a 20-byte reply and `pieces` set to 8, the loop sends 8, 8 and 4 bytes.
    const size_t piece = pieces.load() == 0 ? reply.size() : pieces.load();
    for (size_t at = 0; at < reply.size(); at += piece) {
      // Only the gaps between pieces are paused, so a single piece goes out at once; a stop during
      // a pause ends the connection.
      if (at > 0 && !wake.Sleep(3)) return false;
      const size_t n = std::min(piece, reply.size() - at);
      // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; a short send
      // also ends the connection.
      if (::send(fd, reply.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) return false;
    }
    return true;
  }

  void Serve(int fd, const std::string& peer) {
    // Sized for the header plus the largest accepted frame, so both reads land in this one buffer.
    Bytes request(6 + kMaxFrame);
    for (;;) {
      if (!ReadExactly(fd, request.data(), 6)) return;
      // Header bytes 4 and 5 hold the big-endian count of the bytes that follow; 00 06 means 6
      // more bytes, so the controller gets 12.
      const size_t frameLength = GetU16BE(request.data() + 4);
      if (frameLength > kMaxFrame || !ReadExactly(fd, request.data() + 6, frameLength)) return;
      Response response = controller.Handle(request.data(), 6 + frameLength, peer);
      if (sink) sink(response.record);
      // A reply shorter than a header is not sent; the request still produced its record.
      if (response.datagram.size() < 6) continue;
      // The stream carries no byte to even the length.
      response.datagram.resize(
          std::min(response.datagram.size(), 6 + size_t{GetU16BE(response.datagram.data() + 4)}));
      // The delay comes before the first byte is sent; a stop during it ends the connection.
      if (response.delayMs > 0 && !wake.Sleep(response.delayMs)) return;
      if (!SendReply(fd, response.datagram)) return;
    }
  }

  void Accept() {
    for (;;) {
      if (!wake.WaitReadable(listener, -1)) return;
      sockaddr_in peer{};
      socklen_t length = sizeof peer;
      const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
      // A failed accept is ignored and the loop waits for the next connection.
      if (fd < 0) continue;
      std::lock_guard<std::mutex> guard(mutex);
      fds.push_back(fd);
      // The thread gets the descriptor and peer text by value; Stop joins it and closes the
      // descriptor afterwards.
      connections.emplace_back([this, fd, text = PeerText(peer)] { Serve(fd, text); });
    }
  }
};

TcpServer::TcpServer(Controller& controller, RecordSink sink)
    : impl_(std::make_unique<Impl>(controller, std::move(sink))) {}

TcpServer::~TcpServer() {
  // Stop joins every thread before Impl is destroyed, because those threads use it.
  Stop();
}

bool TcpServer::Start(const std::string& bindAddress, uint16_t port, std::string& error) {
  // Any earlier run is fully ended first, so the wake pipe and vectors are reused empty.
  Stop();
  Impl& s = *impl_;
  if (!s.wake.Open(error)) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  const int on = 1;
  s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (inet_pton(AF_INET, bindAddress.c_str(), &address.sin_addr) != 1) {
    error = "bind address \"" + bindAddress + "\" is not a dotted IPv4 address";
  } else if (s.listener < 0 || ::setsockopt(s.listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
             ::bind(s.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
             ::listen(s.listener, 8) != 0) {
    error = "TCP listen on " + bindAddress + ":" + std::to_string(port) + " failed: " + std::strerror(errno);
  }
  // `error` serves as the failure flag, so it must come in empty.
  if (!error.empty()) {
    Stop();
    return false;
  }
  // With port 0 the system picks the port; getsockname reads back the port actually bound, which
  // Port then returns.
  socklen_t length = sizeof address;
  ::getsockname(s.listener, reinterpret_cast<sockaddr*>(&address), &length);
  s.port = ntohs(address.sin_port);
  s.acceptor = std::thread([&s] { s.Accept(); });
  return true;
}

void TcpServer::Stop() {
  Impl& s = *impl_;
  // The signal makes every pending WaitReadable and Sleep return false, so each thread leaves its
  // loop.
  s.wake.Signal();
  if (s.acceptor.joinable()) s.acceptor.join();
  // The connections are joined before their descriptors are closed, so no thread uses a closed or
  // reused descriptor.
  for (std::thread& t : s.connections) t.join();
  for (int fd : s.fds) ::close(fd);
  s.connections.clear();
  s.fds.clear();
  if (s.listener >= 0) ::close(s.listener);
  s.listener = -1;
  s.wake.Close();
}

uint16_t TcpServer::Port() const {
  return impl_->port;
}

void TcpServer::SetReplyPieces(std::size_t bytes) {
  impl_->pieces = bytes;
}

}  // namespace plcsim
