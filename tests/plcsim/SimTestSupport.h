/*
 * Builds requests in the wire format, sends them over UDP and judges the replies, independently of
 * the simulator's own codec. A datagram is a 6-byte header (sequence little-endian, type 2, a
 * zero, then the frame length big-endian) followed by one frame, padded to an even size.
 * RawClient::Send goes through BuildFrame and BuildDatagram; Read goes through Receive and
 * CheckReplyFrame, always as client address 125 talking to controller 0. ExampleConfig and
 * StartSimulator load example configurations onto OS-chosen ports and start them, so tests never
 * fight over a fixed port.
 */
#pragma once
// Test side of the wire: a tiny raw-UDP client with its own frame building and reply checking, written
// apart from the simulator's codec so that the two check each other.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "plcsim/Simulator.h"

namespace plcsim_test {

using Bytes = std::vector<uint8_t>;

// This is the checksum: the sum of bytes from from up to, but not including, to, modulo 256. For
// example, 0x00+0x7D+0x6E gives 0xEB.
inline uint8_t Sum8(const Bytes& b, size_t from, size_t to) {
  unsigned s = 0;
  for (size_t i = from; i < to; ++i) s += b[i];
  return static_cast<uint8_t>(s);
}

// Services 0 and 255 are checked first, so destination 127 changes the function code only for the
// other services.
inline int FunctionCodeFor(int service, uint8_t destination) {
  if (service == 0) return 0x6E;
  if (service == 255) return 0x69;
  if (destination == 127) return 0x64;
  switch (service) {
    case 3:
    case 5:
    case 8:
    case 9:
    case 12:
    case 16:
    case 17:
    case 34:
      return 0x63;
    default:
      return 0x6C;
  }
}

// A short frame is 0x10, destination, source, function code, the sum of those three, then 0x16. A
// long frame is 0x68 L L 0x68, then destination, source, function code, service and data, then the
// sum of the bytes from destination on, then 0x16. L counts data plus 4, so 5 data bytes give L =
// 9.
inline Bytes BuildFrame(int service, const Bytes& data, uint8_t destination = 0, uint8_t source = 125) {
  const int fc = FunctionCodeFor(service, destination);
  if (service == 0 || service == 255) {
    Bytes f{0x10, destination, source, static_cast<uint8_t>(fc), 0, 0x16};
    f[4] = Sum8(f, 1, 4);
    return f;
  }
  const uint8_t le = static_cast<uint8_t>(data.size() + 4);
  Bytes f{0x68, le, le, 0x68, destination, source, static_cast<uint8_t>(fc), static_cast<uint8_t>(service)};
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(Sum8(f, 4, f.size()));
  f.push_back(0x16);
  return f;
}

// The pad byte is not counted in the length. For example, a 9-byte frame gives 15 bytes, which is
// padded to 16.
inline Bytes BuildDatagram(uint16_t sequence, const Bytes& frame) {
  Bytes d{static_cast<uint8_t>(sequence),          static_cast<uint8_t>(sequence >> 8), 2, 0,
          static_cast<uint8_t>(frame.size() >> 8), static_cast<uint8_t>(frame.size())};
  // Room first: GCC 12 takes the growth of a vector built from a list for a write out of bounds.
  d.reserve(d.size() + frame.size() + 1);
  d.insert(d.end(), frame.begin(), frame.end());
  if (d.size() % 2) d.push_back(0);
  return d;
}

struct Reply {
  bool received = false;
  uint16_t sequence = 0;
  // The verdict is -3 for function code 4 and -2 for function code 3; otherwise it is the number
  // of data bytes.
  int verdict = -1;  // >= 0 data length, -3 access refused, -2 refusal code 3, -1 invalid
  Bytes data;
  // The whole datagram as received, header and padding included.
  Bytes raw;
};

// The client's reply check: acknowledgement, short frame, long frame, in that order.
inline int CheckReplyFrame(const Bytes& d, size_t at, uint8_t own, uint8_t plc, Bytes& data) {
  // at is the offset where the frame starts after the datagram header; 6 in every call shown.
  const size_t n = d.size() - at;
  const uint8_t* f = d.data() + at;
  // A single 0xE5 is an acknowledgement with no data.
  if (n >= 1 && f[0] == 0xE5) return 0;
  // Replies swap the addresses: byte 1 must be the client's own address and byte 2 the
  // controller's. The checksum covers bytes 1 to 3.
  if (n >= 6 && f[0] == 0x10 && f[2] == plc && f[1] == own &&
      f[4] == static_cast<uint8_t>(f[1] + f[2] + f[3]) && f[5] == 0x16) {
    if (f[3] == 0 || f[3] == 8) return 0;
    if (f[3] == 3) return -2;
    if (f[3] == 4) return -3;
    return -1;
  }
  // L must be at least 3 to hold destination, source and function code. Data runs from offset 7 up
  // to 4+L, giving L-3 bytes; for L = 255 that is 252.
  if (n >= 9 && f[0] == 0x68 && f[3] == 0x68 && f[1] == f[2] && f[5] == plc && f[4] == own) {
    const size_t le = f[1];
    if (le + 6 > n || le < 3) return -1;
    unsigned s = 0;
    for (size_t i = 4; i < le + 4; ++i) s += f[i];
    if (f[le + 4] != static_cast<uint8_t>(s) || f[le + 5] != 0x16) return -1;
    if (f[6] == 0 || f[6] == 8) {
      data.assign(f + 7, f + 4 + le);
      return static_cast<int>(le - 3);
    }
    // Function code 4 is access refused; any other code is invalid.
    return f[6] == 4 ? -3 : -1;
  }
  return -1;
}

// Each instance owns one UDP socket on an ephemeral loopback port, connected to the simulator so
// that send and recv talk only to it. Copying is deleted because the destructor closes the
// descriptor.
class RawClient {
 public:
  explicit RawClient(uint16_t port, const char* address = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    inet_pton(AF_INET, address, &peer.sin_addr);
    connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    socklen_t len = sizeof local;
    // Binding to port 0 lets the OS pick the port, and getsockname reads back which one it picked.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len);
    localPort_ = ntohs(local.sin_port);
  }
  ~RawClient() { close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // This matches the per-peer key that the controller's LoggedIn takes.
  std::string Peer() const { return "127.0.0.1:" + std::to_string(localPort_); }

  void SendRaw(const Bytes& datagram) { send(fd_, datagram.data(), datagram.size(), 0); }

  uint16_t Send(int service, const Bytes& data = {}, uint8_t destination = 0) {
    // The sequence is incremented before use, so the first one sent is 1, and it wraps from 65535
    // to 0.
    const uint16_t seq = ++sequence_;
    SendRaw(BuildDatagram(seq, BuildFrame(service, data, destination)));
    return seq;
  }

  // Waits for one datagram. The generous limit only guards against a hang; tests never depend on it.
  bool Receive(Bytes& datagram, int timeoutMs = 10000) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    // Any datagram longer than 2048 bytes is cut by recv.
    datagram.resize(2048);
    const ssize_t n = recv(fd_, datagram.data(), datagram.size(), 0);
    if (n < 0) return false;
    datagram.resize(static_cast<size_t>(n));
    return true;
  }

  // The verdict stays -1 when nothing arrives, when the datagram is shorter than its header, when
  // the type byte is not 2, or when the length overruns the datagram. The frame is cut at 6 plus
  // the length, which drops the pad byte.
  Reply Read() {
    Reply r;
    if (!Receive(r.raw)) return r;
    r.received = true;
    if (r.raw.size() < 6) return r;
    r.sequence = static_cast<uint16_t>(r.raw[0] | (r.raw[1] << 8));
    const size_t length = (size_t{r.raw[4]} << 8) | r.raw[5];
    if (r.raw[2] != 2 || 6 + length > r.raw.size()) return r;
    Bytes frame(r.raw.begin(), r.raw.begin() + static_cast<std::ptrdiff_t>(6 + length));
    r.verdict = CheckReplyFrame(frame, 6, 125, 0, r.data);
    return r;
  }

  // The sequence is not matched: the next datagram is taken as the reply.
  Reply Exchange(int service, const Bytes& data = {}) {
    Send(service, data);
    return Read();
  }

  uint16_t LastSequence() const { return sequence_; }
  // The next Send then uses s+1.
  void SetSequence(uint16_t s) { sequence_ = s; }

 private:
  int fd_ = -1;
  uint16_t localPort_ = 0;
  uint16_t sequence_ = 0;
};

inline std::string ExamplePath(const std::string& name) {
  // PLCSIM_EXAMPLES_DIR must be defined at build time.
  return std::string(PLCSIM_EXAMPLES_DIR) + "/" + name;
}

// An example configuration moved onto a free port (and, when given, onto a scratch card folder).
inline plcsim::SimulatorConfig ExampleConfig(const std::string& name) {
  plcsim::SimulatorConfig config;
  std::string error;
  // An unreadable example aborts the whole test binary, since nothing could run without it.
  if (!plcsim::ReadConfigFile(ExamplePath(name), config, error)) std::abort();
  // Port 0 makes each controller bind a free port, which Simulator::Port reports afterwards.
  for (auto& c : config.controllers) c.port = 0;
  return config;
}

inline std::unique_ptr<plcsim::Simulator> StartSimulator(const plcsim::SimulatorConfig& config) {
  std::string error;
  auto sim = plcsim::Simulator::FromConfig(config, error);
  // On failure a gtest failure is added and nullptr is returned, so callers must check the result
  // before using it.
  if (!sim || !sim->Start(error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  return sim;
}

// The scratch folder as a path, as the simulator's tests join it.
class TempDir {
 public:
  // The folder stays available for as long as this TempDir lives.
  std::filesystem::path path() const { return folder_.Path(); }

 private:
  corvane::test::ScratchFolder folder_{"plcsim-test"};
};

inline Bytes Be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}
inline Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
inline uint32_t GetBe32(const Bytes& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
inline uint16_t GetBe16(const Bytes& b, size_t at) {
  return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}
inline uint32_t GetLe32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) |
         (uint32_t{b[at + 3]} << 24);
}
// Joins the parts in the order given.
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Read-memory request data: count, address big-endian.
inline Bytes ReadMem(uint32_t address, uint8_t count) {
  // The count goes first, then the address big-endian. ReadMem(0x00100000, 16) gives 10 00 10 00
  // 00.
  return Cat({{count}, Be32(address)});
}

}  // namespace plcsim_test
