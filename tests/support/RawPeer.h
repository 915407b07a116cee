#pragma once
// A scripted UDP peer on 127.0.0.1 for datagram-level tests: it records every datagram it receives
// and answers with whatever the test's responder returns (nothing, garbage, stale or lying replies).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::test {

using Bytes = std::vector<uint8_t>;

class RawPeer {
 public:
  using Responder = std::function<std::vector<Bytes>(const Bytes& request)>;

  explicit RawPeer(Responder responder) : responder_(std::move(responder)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawPeer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  uint16_t Port() const { return port_; }
  std::vector<Bytes> Received() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return received_;
  }

  // The reply datagram for a request: same sequence bytes, kind 2, the frame, padded to even length.
  static Bytes Datagram(const Bytes& request, const Bytes& frame) {
    Bytes d = {request[0],
               request[1],
               2,
               0,
               static_cast<uint8_t>(frame.size() >> 8),
               static_cast<uint8_t>(frame.size())};
    // Room first: GCC 12 takes the growth of a vector built from a list for a write out of bounds.
    d.reserve(d.size() + frame.size() + 1);
    d.insert(d.end(), frame.begin(), frame.end());
    if (d.size() % 2) d.push_back(0);
    return d;
  }
  // A positive long reply frame from controller 0 to PC 125.
  static Bytes LongReply(const Bytes& data) {
    Bytes f = {
        0x68, static_cast<uint8_t>(data.size() + 3), static_cast<uint8_t>(data.size() + 3), 0x68, 125, 0, 8};
    f.reserve(f.size() + data.size() + 2);
    f.insert(f.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (std::size_t i = 4; i < f.size(); ++i) sum += f[i];
    f.push_back(static_cast<uint8_t>(sum));
    f.push_back(0x16);
    return f;
  }
  static Bytes Ack() { return {0xE5}; }

 private:
  void Serve() {
    uint8_t buffer[2048];
    while (!stop_) {
      pollfd waiter{fd_, POLLIN, 0};
      if (::poll(&waiter, 1, 20) <= 0) continue;
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t n =
          ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n <= 0) continue;
      Bytes request(buffer, buffer + n);
      {
        std::lock_guard<std::mutex> guard(mutex_);
        received_.push_back(request);
      }
      for (const Bytes& reply : responder_(request))
        ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  }

  Responder responder_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Bytes> received_;
  std::thread thread_;
};

}  // namespace corvane::test
