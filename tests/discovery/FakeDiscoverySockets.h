#pragma once
// Scripted sockets for the scan and search: record every call, fail the n-th call of a chosen
// operation, and queue answers when a request goes out.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "discovery/DiscoverySockets.h"

namespace corvane::test {

struct FakeDatagram {
  std::uint32_t source = 0;  // network byte order
  std::vector<std::uint8_t> bytes;
};

std::uint32_t Ip(const char* dotted);  // network byte order

class FakeDiscoverySockets final : public DiscoverySockets {
 public:
  // Operation names: startup socket reuse broadcast nonblock bind getsockname connect send recv.
  void FailOn(const std::string& operation, int nth) {
    failOperation_ = operation;
    failNth_ = nth;
  }

  std::vector<std::uint32_t> interfaces;
  std::vector<std::uint32_t> broadcasts;  // the local interfaces' broadcast addresses
  std::uint16_t grantedVersion = 0x0202;
  std::uint16_t chosenPort = 50000;
  // Called for every request sent: (local address the sender is bound to, 0 if none; function code).
  // Whatever it returns is queued on the socket that receives answers for that sender.
  std::function<std::vector<FakeDatagram>(std::uint32_t local, std::uint8_t function)> onRequest;

  // Queues a datagram on the socket that received the latest answers (as if it arrived during a wait).
  void DeliverLate(FakeDatagram datagram);

  // A sender that keeps sending: once a socket's queue is empty, each receive finds a copy of `flood`
  // waiting, `floodCount` times in all.
  FakeDatagram flood;
  std::size_t floodCount = 0;

  std::vector<std::string> calls;  // "bind 10.0.1.1:0", "send 69", "recv", "poll 0", ...
  int startups = 0;
  int cleanups = 0;
  int polledMs = 0;
  int OpenCount() const { return static_cast<int>(sockets_.size()); }

  bool Startup(std::uint16_t requested, std::uint16_t& granted) override;
  void Cleanup() override;
  std::vector<std::uint32_t> LocalAddresses() override;
  std::vector<std::uint32_t> LocalBroadcastAddresses() override;
  int OpenUdp() override;
  bool SetReuseAddress(int socket) override;
  bool SetBroadcast(int socket) override;
  bool SetNonBlocking(int socket) override;
  bool Bind(int socket, std::uint32_t address, std::uint16_t port) override;
  bool LocalPort(int socket, std::uint16_t& port) override;
  bool Connect(int socket, std::uint32_t address, std::uint16_t port) override;
  long Send(int socket, const std::uint8_t* bytes, std::size_t length) override;
  ReceiveStatus Receive(int socket, std::uint8_t* buffer, std::size_t capacity, std::size_t& length,
                        std::uint32_t& source) override;
  // Readable when a datagram is queued; an empty queue stays empty however long it is waited on,
  // and the time such a wait would take adds to `polledMs`.
  bool WaitReadable(int socket, int timeoutMs) override;
  void Close(int socket) override;

 private:
  struct Socket {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    bool bound = false;
    bool connected = false;
    std::deque<FakeDatagram> queue;
  };
  bool Fails(const std::string& operation);
  int ReceiverFor(int sender) const;

  std::string failOperation_;
  int failNth_ = 0;
  std::map<std::string, int> counts_;
  std::map<int, Socket> sockets_;
  int nextHandle_ = 3;
  int lastReceiver_ = -1;
};

}  // namespace corvane::test
