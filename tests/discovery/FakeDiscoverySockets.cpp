/*
 * Implements DiscoverySockets over an in-memory map of sockets keyed by handle. Every call appends
 * an entry to `calls` and counts toward Fails, so a test can make the n-th call of one operation
 * fail. Send asks onRequest for answers and queues them on the socket ReceiverFor picks. Receive
 * pops queued datagrams, and WaitReadable reports whether any wait. `flood` supplies repeated
 * datagrams once a queue is empty.
 */
#include "FakeDiscoverySockets.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "discovery/DiscoveredPlc.h"

namespace corvane::test {

// The result is in network byte order as inet_pton writes it, so the first octet sits in the
// lowest-addressed byte.
std::uint32_t Ip(const char* dotted) {
  in_addr address{};
  inet_pton(AF_INET, dotted, &address);
  return address.s_addr;
}

bool FakeDiscoverySockets::Fails(const std::string& operation) {
  // Every operation's count rises on each call, whichever operation is chosen. Only the chosen
  // one's n-th call fails, and later calls pass again. With FailOn("send", 2), the first send
  // succeeds, the second fails and the third succeeds.
  return ++counts_[operation] == failNth_ && operation == failOperation_;
}

bool FakeDiscoverySockets::Startup(std::uint16_t requested, std::uint16_t& granted) {
  calls.push_back("startup");
  if (Fails("startup")) return false;
  ++startups;
  granted = grantedVersion;
  return true;
}

void FakeDiscoverySockets::Cleanup() {
  calls.push_back("cleanup");
  ++cleanups;
}

std::vector<std::uint32_t> FakeDiscoverySockets::LocalAddresses() {
  return interfaces;
}

std::vector<std::uint32_t> FakeDiscoverySockets::LocalBroadcastAddresses() {
  return broadcasts;
}

int FakeDiscoverySockets::OpenUdp() {
  calls.push_back("socket");
  if (Fails("socket")) return -1;
  // Handles start at 3 and only ever increase, so a closed handle is never handed out again.
  sockets_[nextHandle_] = Socket{};
  return nextHandle_++;
}

bool FakeDiscoverySockets::SetReuseAddress(int socket) {
  calls.push_back("reuse");
  return !Fails("reuse");
}

bool FakeDiscoverySockets::SetBroadcast(int socket) {
  calls.push_back("broadcast");
  return !Fails("broadcast");
}

bool FakeDiscoverySockets::SetNonBlocking(int socket) {
  calls.push_back("nonblock");
  return !Fails("nonblock");
}

bool FakeDiscoverySockets::Bind(int socket, std::uint32_t address, std::uint16_t port) {
  calls.push_back("bind " + DottedAddress(address) + ":" + std::to_string(port));
  if (Fails("bind")) return false;
  Socket& s = sockets_.at(socket);
  s.address = address;
  s.port = port;
  s.bound = true;
  return true;
}

bool FakeDiscoverySockets::LocalPort(int socket, std::uint16_t& port) {
  calls.push_back("getsockname");
  if (Fails("getsockname")) return false;
  Socket& s = sockets_.at(socket);
  // A socket whose port is still 0 is given chosenPort on its first query and keeps it afterwards.
  if (s.port == 0) s.port = chosenPort;
  port = s.port;
  return true;
}

bool FakeDiscoverySockets::Connect(int socket, std::uint32_t address, std::uint16_t port) {
  calls.push_back("connect " + DottedAddress(address) + ":" + std::to_string(port));
  if (Fails("connect")) return false;
  sockets_.at(socket).connected = true;
  return true;
}

// The scan's answers go to the unconnected socket bound beside the sender; the search's socket
// receives its own answers.
int FakeDiscoverySockets::ReceiverFor(int sender) const {
  // Takes the first other socket, in handle order, that is bound, not connected and on the
  // sender's address. If there is none, the sender receives its own answers.
  const Socket& s = sockets_.at(sender);
  for (const auto& [handle, other] : sockets_) {
    if (handle != sender && !other.connected && other.bound && other.address == s.address) return handle;
  }
  return sender;
}

long FakeDiscoverySockets::Send(int socket, const std::uint8_t* bytes, std::size_t length) {
  char function[8];
  // Byte 9 of a request carries the function code. For a request of 9 bytes or fewer, "00" is
  // logged and onRequest is not asked.
  std::snprintf(function, sizeof function, "%02X", length > 9 ? bytes[9] : 0);
  calls.push_back(std::string("send ") + function + " (" + std::to_string(length) + ")");
  if (Fails("send")) return -1;
  const int receiver = ReceiverFor(socket);
  // Remembered so that DeliverLate queues on the same socket the latest answers went to.
  lastReceiver_ = receiver;
  if (onRequest && length > 9) {
    for (FakeDatagram& d : onRequest(sockets_.at(socket).address, bytes[9])) {
      sockets_.at(receiver).queue.push_back(std::move(d));
    }
  }
  return static_cast<long>(length);
}

void FakeDiscoverySockets::DeliverLate(FakeDatagram datagram) {
  sockets_.at(lastReceiver_).queue.push_back(std::move(datagram));
}

ReceiveStatus FakeDiscoverySockets::Receive(int socket, std::uint8_t* buffer, std::size_t capacity,
                                            std::size_t& length, std::uint32_t& source) {
  calls.push_back("recv");
  if (Fails("recv")) return ReceiveStatus::kError;
  std::deque<FakeDatagram>& queue = sockets_.at(socket).queue;
  // The flood only refills an empty queue, one copy per receive, so answers already queued are
  // read first.
  if (queue.empty() && floodCount > 0) {
    --floodCount;
    queue.push_back(flood);
  }
  if (queue.empty()) return ReceiveStatus::kNoData;
  FakeDatagram d = std::move(queue.front());
  queue.pop_front();
  source = d.source;
  // A datagram larger than the buffer is cut to `capacity` and reported as kOversized. It is
  // removed from the queue either way.
  length = std::min(capacity, d.bytes.size());
  std::memcpy(buffer, d.bytes.data(), length);
  return d.bytes.size() > capacity ? ReceiveStatus::kOversized : ReceiveStatus::kDatagram;
}

bool FakeDiscoverySockets::WaitReadable(int socket, int timeoutMs) {
  calls.push_back("poll " + std::to_string(timeoutMs));
  const bool ready = !sockets_.at(socket).queue.empty() || floodCount > 0;
  // Only waits that find nothing add their timeout, since a ready socket would not have waited.
  if (!ready) polledMs += timeoutMs;
  return ready;
}

void FakeDiscoverySockets::Close(int socket) {
  calls.push_back("close");
  // Erasing the socket drops its queue too, and OpenCount falls by one.
  sockets_.erase(socket);
}

}  // namespace corvane::test
