#include "UdpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

namespace plcsim {
namespace {

// Larger than any request the client builds (6 + 260 bytes); anything longer is cut and then ignored.
constexpr size_t kReceiveBuffer = 2048;

std::string PeerText(const sockaddr_in& a) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

}  // namespace

UdpServer::UdpServer(Sink sink) : sink_(std::move(sink)) {}

UdpServer::~UdpServer() {
  Stop();
}

std::string UdpServer::Start(const std::vector<Controller*>& controllers) {
  Stop();
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return std::string("pipe failed: ") + std::strerror(errno);
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];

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
        e.port = ntohs(addr.sin_port);
      }
    }
    if (!error.empty()) {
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
  return i < endpoints_.size() ? endpoints_[i].port : 0;
}

void UdpServer::Serve(Endpoint& e) {
  // Replies wait for their delay in a queue, not in this thread's sleep: requests from other
  // connections keep arriving and are answered meanwhile, as a controller with a slow line would.
  struct Pending {
    std::vector<uint8_t> datagram;
    sockaddr_in peer{};
    socklen_t peerLength = 0;
  };
  using Clock = std::chrono::steady_clock;
  std::multimap<Clock::time_point, Pending> pending;
  std::vector<uint8_t> buffer(kReceiveBuffer);
  while (true) {
    const auto now = Clock::now();
    while (!pending.empty() && pending.begin()->first <= now) {
      Pending& p = pending.begin()->second;
      sendto(e.fd, p.datagram.data(), p.datagram.size(), 0, reinterpret_cast<sockaddr*>(&p.peer), p.peerLength);
      pending.erase(pending.begin());
    }
    // Rounded up, so that a delay is never cut short.
    const int wait = pending.empty()
                         ? -1
                         : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(pending.begin()->first - now)
                                                .count());
    pollfd fds[2] = {{e.fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    const int r = poll(fds, 2, wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (r == 0) continue;
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    const ssize_t n = recvfrom(e.fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (n < 0) continue;
    Response response = e.controller->Handle(buffer.data(), static_cast<size_t>(n), PeerText(peer));
    if (sink_) sink_(response.record);
    if (response.datagram.empty()) continue;
    if (response.delayMs <= 0 && pending.empty()) {
      sendto(e.fd, response.datagram.data(), response.datagram.size(), 0, reinterpret_cast<sockaddr*>(&peer),
             peerLength);
      continue;
    }
    pending.emplace(Clock::now() + std::chrono::milliseconds(std::max(0, response.delayMs)),
                    Pending{std::move(response.datagram), peer, peerLength});
  }
}

}  // namespace plcsim
