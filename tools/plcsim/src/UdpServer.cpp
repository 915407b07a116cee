/*
 * Serves each controller on its own UDP socket. Start binds every socket before any thread starts,
 * so a failed bind leaves nothing running. Each reader thread polls its socket and the shared wake
 * pipe, hands each datagram to a ConnectionWorker keyed by the sender's address and port, and
 * drops workers that report Ended about once a second. Stop writes one byte to the pipe, joins the
 * threads, and closes the sockets and the pipe.
 */
#include "UdpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <system_error>
#include <utility>

#include "ConnectionWorker.h"

namespace plcsim {
namespace {

// Larger than any request the client builds (6 + 260 bytes); anything longer is cut and then ignored.
constexpr size_t kReceiveBuffer = 2048;
// A connection silent this long gives its thread back; its next request starts a new one.
constexpr std::chrono::seconds kIdleConnection{10};
// How often the reading thread looks for workers that ended.
constexpr int kReapEveryMs = 1000;

}  // namespace

UdpServer::UdpServer(Sink sink) : sink_(std::move(sink)) {}

UdpServer::~UdpServer() {
  Stop();
}

std::string UdpServer::Start(const std::vector<Controller*>& controllers) {
  Stop();
  int pipeFds[2];
  // The pipe is non-blocking, so the write in Stop can never block.
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return std::string("pipe failed: ") + std::strerror(errno);
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];

  // The vector is sized once, before any thread starts, because each thread holds a reference to
  // its element.
  endpoints_.resize(controllers.size());
  for (size_t i = 0; i < controllers.size(); ++i) {
    Endpoint& e = endpoints_[i];
    e.controller = controllers[i];
    const ControllerConfig& c = controllers[i]->config();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(c.port);
    std::string error;
    if (inet_pton(AF_INET, c.bindAddress.c_str(), &addr.sin_addr) != 1) {
      error = "bind address \"" + c.bindAddress + "\" is not a dotted IPv4 address";
    } else {
      e.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (e.fd < 0) {
        error = std::string("socket failed: ") + std::strerror(errno);
      } else if (bind(e.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error =
            "bind to " + c.bindAddress + ":" + std::to_string(c.port) + " failed: " + std::strerror(errno);
      } else {
        socklen_t len = sizeof addr;
        getsockname(e.fd, reinterpret_cast<sockaddr*>(&addr), &len);
        // With port 0 the system picks the port; the port actually bound is recorded for Port.
        e.port = ntohs(addr.sin_port);
      }
    }
    if (!error.empty()) {
      // Stop closes the sockets bound so far and clears the endpoints.
      Stop();
      return "controller \"" + c.name + "\": " + error;
    }
  }
  for (Endpoint& e : endpoints_) e.thread = std::thread([this, &e] { Serve(e); });
  return {};
}

void UdpServer::Stop() {
  if (wakeWrite_ >= 0) {
    const char byte = 1;
    // No thread reads this byte, so the pipe stays readable and every reader's poll sees it.
    [[maybe_unused]] const ssize_t n = write(wakeWrite_, &byte, 1);
  }
  for (Endpoint& e : endpoints_) {
    if (e.thread.joinable()) e.thread.join();
    if (e.fd >= 0) close(e.fd);
  }
  endpoints_.clear();
  if (wakeRead_ >= 0) close(wakeRead_);
  if (wakeWrite_ >= 0) close(wakeWrite_);
  wakeRead_ = wakeWrite_ = -1;
}

uint16_t UdpServer::Port(size_t i) const {
  // An index past the endpoints gives 0.
  return i < endpoints_.size() ? endpoints_[i].port : 0;
}

void UdpServer::Serve(Endpoint& e) {
  // One worker per peer (address and port), made when its first datagram comes.
  std::map<std::pair<uint32_t, uint16_t>, std::unique_ptr<ConnectionWorker>> workers;
  std::vector<uint8_t> buffer(kReceiveBuffer);
  auto reaped = std::chrono::steady_clock::now();
  while (true) {
    pollfd fds[2] = {{e.fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    // The timeout lets the workers be reaped even while no datagram arrives.
    const int r = poll(fds, 2, kReapEveryMs);
    if (r < 0 && errno != EINTR) return;
    // The check runs before the poll result is tested, so a timed-out poll still reaps.
    if (const auto now = std::chrono::steady_clock::now();
        now - reaped >= std::chrono::milliseconds(kReapEveryMs)) {
      std::erase_if(workers, [](const auto& w) { return w.second->Ended(); });
      reaped = now;
    }
    if (r <= 0) continue;
    // A stop wins over a datagram that is waiting at the same moment.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    // MSG_DONTWAIT keeps the thread from blocking if the datagram is gone by the time it reads.
    const ssize_t n = recvfrom(e.fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&peer), &peerLength);
    // Only senders with an IPv4 address of the expected size are served.
    if (n < 0 || peerLength != sizeof peer) continue;
    std::vector<uint8_t> datagram(buffer.begin(), buffer.begin() + n);
    // operator[] adds an empty entry the first time a peer is seen.
    std::unique_ptr<ConnectionWorker>& worker = workers[{peer.sin_addr.s_addr, peer.sin_port}];
    // When no worker exists yet or Post returns false, a new worker replaces the old one and takes
    // the datagram.
    if (worker && worker->Post(datagram)) continue;
    try {
      worker = std::make_unique<ConnectionWorker>(*e.controller, e.fd, peer, sink_, kIdleConnection);
      worker->Post(std::move(datagram));
    } catch (const std::system_error&) {
      // No thread to be had: this request is answered here, and the next one tries again.
      workers.erase({peer.sin_addr.s_addr, peer.sin_port});
      ConnectionWorker::AnswerNow(*e.controller, e.fd, peer, sink_, datagram);
    }
  }
}

}  // namespace plcsim
