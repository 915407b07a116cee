// Exchange rate of Transact (a 220-byte memory read) against a raw UDP ping-pong with the same
// datagram sizes on the same kind of socket pair, heap allocations per exchange, and the cost of
// BuildFrame + ParseReply. Prints figures; never fails.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "protocol/Frame.h"
#include "protocol/SynZebLinkL1.h"

namespace {

// Counts every call of the global operator new in the process, from any thread; StackRate reads it
// before and after its loop and divides the difference by the round count.
std::atomic<long> gAllocations{0};

}  // namespace

// Replaces the global allocator so that allocations made inside the protocol library are counted
// too. A zero-byte request is turned into a one-byte malloc, because malloc(0) may return null,
// and that would throw here.
void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 20000;
constexpr std::size_t kData = 220;

// Answers every datagram with a reply datagram carrying a 220-byte long frame (and the link probe
// with an acknowledgement), echoing the sequence bytes.
class Responder {
 public:
  // Binding to port 0 on loopback lets the kernel pick a free port, which getsockname reads back.
  // The replies are built before the thread starts, so Serve only ever sees a finished reply_
  // buffer.
  Responder() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    BuildReplies();
    thread_ = std::thread([this] { Serve(); });
  }
  ~Responder() {
    // Serve checks stop_ at least every 20 ms through its poll timeout, so join returns soon after
    // this.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  uint16_t Port() const { return port_; }

 private:
  // The frame starts 6 bytes into reply_, after the datagram header. Its length byte, written
  // twice, is 223: the 220 data bytes plus the three bytes after the second 0x68. The checksum is
  // the low byte of the sum of those three bytes and the data: 125 + 8 + (0 + 1 + … + 219) =
  // 24223, and 24223 mod 256 = 159.
  void BuildReplies() {
    uint8_t* f = reply_ + 6;
    f[0] = 0x68;
    f[1] = f[2] = kData + 3;
    f[3] = 0x68;
    f[4] = 125;
    f[5] = 0;
    f[6] = 8;
    unsigned sum = 125 + 8;
    for (std::size_t i = 0; i < kData; ++i) {
      f[7 + i] = static_cast<uint8_t>(i);
      sum += f[7 + i];
    }
    f[7 + kData] = static_cast<uint8_t>(sum);
    f[8 + kData] = 0x16;
    reply_[2] = 2;
    reply_[3] = 0;
    reply_[4] = 0;
    // The header gives the frame length, 229 = 220 + 9. The datagram is 6 + 229 + 1 = 236 bytes.
    reply_[5] = kData + 9;
    replyLength_ = 6 + kData + 9 + 1;  // padded to even
  }
  void Serve() {
    uint8_t in[2048];
    while (!stop_) {
      pollfd w{fd_, POLLIN, 0};
      // A timeout or poll error just loops back to the stop_ check.
      if (::poll(&w, 1, 20) <= 0) continue;
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t n = ::recvfrom(fd_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n < 6) continue;
      if (in[6] == 0x10) {  // link probe
        const uint8_t ack[8] = {in[0], in[1], 2, 0, 0, 1, 0xE5, 0};
        ::sendto(fd_, ack, sizeof ack, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        continue;
      }
      // Only the first two bytes change per request: the sender's sequence is echoed back so the
      // client can pair the reply with its request.
      reply_[0] = in[0];
      reply_[1] = in[1];
      ::sendto(fd_, reply_, replyLength_, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  }
  int fd_ = -1;
  uint16_t port_ = 0;
  uint8_t reply_[512] = {};
  std::size_t replyLength_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Keeps one request in flight on a connected socket. The loop counter is stamped little-endian
// into the sequence bytes, and each wait is capped at 1000 ms. The result is round trips per
// second over kRounds.
double RawRate(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  peer.sin_port = htons(port);
  ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
  // Same request size as a memory read: 6-byte header + 15-byte frame + padding.
  uint8_t request[22] = {0, 0, 2, 0, 0, 15, 0x68, 9, 9, 0x68, 0, 125, 0x6C, 2};
  uint8_t in[2048];
  const auto start = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    request[0] = static_cast<uint8_t>(i);
    request[1] = static_cast<uint8_t>(i >> 8);
    ::send(fd, request, sizeof request, 0);
    pollfd w{fd, POLLIN, 0};
    ::poll(&w, 1, 1000);
    ::recv(fd, in, sizeof in, 0);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  return kRounds / seconds;
}

// Returns 0 if the channel cannot be opened. allocationsPerExchange uses integer division, so an
// average below one per exchange reads as 0.
double StackRate(uint16_t port, long& allocationsPerExchange) {
  corvane::TSynZebLinkL1 com;
  corvane::ConnectParams params;
  params.address = "127.0.0.1";
  params.station = "0";
  params.port = port;
  params.timeoutMs = 1000;
  params.retries = 3;
  if (com.OpenChannel("E", params) != 0) {
    std::printf("open failed: %u\n", com.LastError);
    return 0;
  }
  uint8_t buffer[kData];
  const long before = gAllocations.load();
  const auto start = Clock::now();
  int failures = 0;
  for (int i = 0; i < kRounds; ++i)
    if (!com.ReadMemory(0x100000, kData, buffer)) ++failures;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  allocationsPerExchange = (gAllocations.load() - before) / kRounds;
  if (failures) std::printf("failed exchanges: %d\n", failures);
  return kRounds / seconds;
}

// Runs with all-zero data, so the reply checksum is just 125 + 8 = 133. sink takes every result
// and is printed, so the loop's work is used.
void FrameCost() {
  uint8_t data[kData] = {};
  uint8_t frame[corvane::kMaxFrameLength];
  uint8_t reply[kData + 9] = {0x68, kData + 3, kData + 3, 0x68, 125, 0, 8};
  unsigned sum = 125 + 8;
  reply[7 + kData] = static_cast<uint8_t>(sum);
  reply[8 + kData] = 0x16;
  constexpr int kLoops = 2000000;
  long sink = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kLoops; ++i) {
    data[0] = static_cast<uint8_t>(i);
    sink += static_cast<int>(corvane::BuildFrame(2, data, 5, 0, 125, frame));
    sink += corvane::ParseReply(reply, sizeof reply, 125, 0);
  }
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kLoops;
  std::printf("BuildFrame + ParseReply (220-byte reply): %.1f ns (checksum %ld)\n", ns, sink % 7);
}

}  // namespace

// The allocation figure printed is the one from the last StackRate run.
int main() {
  Responder responder;
  // Warm both paths, then measure alternately so that machine noise hits both.
  long allocations = 0;
  RawRate(responder.Port());
  StackRate(responder.Port(), allocations);
  double raw = 0, stack = 0;
  for (int i = 0; i < 3; ++i) {
    raw += RawRate(responder.Port());
    stack += StackRate(responder.Port(), allocations);
  }
  raw /= 3;
  stack /= 3;
  std::printf("raw UDP round trips: %.0f /s\n", raw);
  std::printf("Transact (220-byte memory read): %.0f /s\n", stack);
  // For example, with raw 50000/s and stack 40000/s, the ratio is 0.800 and the overhead is 25.0
  // %.
  std::printf("ratio stack/raw: %.3f (overhead %.1f %%)\n", stack / raw, (raw / stack - 1) * 100);
  std::printf("heap allocations per exchange: %ld\n", allocations);
  FrameCost();
  return 0;
}
