// The same 1 MiB controller file read over UDP, TCP and the routing tunnel (routesim on loopback, in
// front of an in-process plcsim), each against a raw round trip of the same transport in the same run:
// hand-built file-service requests with no checking beyond the reply's length. And the time of one
// frame exchange over a serial pseudo-terminal. Prints figures; never fails.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plcsim/LineServers.h"
#include "plcsim/Simulator.h"
#include "protocol/ByteOrder.h"
#include "protocol/Datagram.h"
#include "protocol/Frame.h"
#include "protocol/SynZebLinkL3.h"
#include "route/KeloRoute.h"
#include "routesim/RouteSimulator.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
// The size written to BIG.BIN in main and the size StackFileRead requires; at 220 bytes per read
// it takes 4767 requests, the last one for 56 bytes.
constexpr std::size_t kFileSize = 1 << 20;
// Each Compare runs both readers this many times and keeps the best time of each.
constexpr int kRuns = 3;
// Both readers open this name; the raw open request carries it with its terminating NUL.
const char* const kPath = "//BIG.BIN";

// One request packet (datagram layout, no padding) in, the reply packet out; its length, 0 on failure.
using RawExchange = std::function<std::size_t(const uint8_t* packet, std::size_t length, uint8_t* reply)>;

// The frame is built 6 bytes into out, then FinishRequestDatagram gets the sequence and frame
// length to complete the packet; the return is 6 plus the frame length, the whole packet's size.
std::size_t Packet(uint16_t sequence, const std::vector<uint8_t>& data, uint8_t* out) {
  const std::size_t frame = corvane::BuildFrame(40, data.data(), data.size(), 0, 125, out + 6);
  corvane::FinishRequestDatagram(out, sequence, frame);
  return 6 + frame;
}

// Least significant byte first: 0x12345678 becomes 78 56 34 12, the order the read and close
// requests carry their numbers in.
std::vector<uint8_t> Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// The file read the file service makes, by hand: open, reads of 220 bytes, close. Seconds, or -1.
double RawFileRead(const RawExchange& exchange) {
  // 1413 is also the reply size UdpRound receives into, TcpRound checks against and the tunnel
  // passes as capacity.
  uint8_t packet[512], reply[1413];
  // Pre-incremented before each use, so the open goes out as 1 and every request of one read has
  // its own number.
  uint16_t sequence = 0;
  const auto start = Clock::now();
  std::vector<uint8_t> open = {2, 1, 0, 0, 0, 0};
  open.insert(open.end(), kPath, kPath + std::strlen(kPath) + 1);
  // The reply's length is all that is checked; no status byte is looked at.
  std::size_t n = exchange(packet, Packet(++sequence, open, packet), reply);
  // The handle and size are read at 13+4 and 13+8, four bytes each, so 25 bytes (13 + 12) are the
  // least that holds both.
  if (n < 13 + 12) return -1;
  const uint32_t handle = corvane::wire::Le32(reply + 13 + 4);
  const uint32_t size = corvane::wire::Le32(reply + 13 + 8);
  // The offset steps by 220, and the last request asks only for what is left: 1048576 bytes end
  // with a read at 1048520 for 56 bytes; a size of 0 sends no reads.
  for (uint32_t offset = 0; offset < size; offset += 220) {
    std::vector<uint8_t> read = {4};
    // A read request is 13 bytes: the 4, then handle, offset and count, each as four little-endian
    // bytes.
    for (uint32_t v : {handle, offset, std::min<uint32_t>(220, size - offset)}) {
      const auto bytes = Le32(v);
      read.insert(read.end(), bytes.begin(), bytes.end());
    }
    if (exchange(packet, Packet(++sequence, read, packet), reply) < 13 + 16) return -1;
  }
  std::vector<uint8_t> close = {3, 0};
  const auto h = Le32(handle);
  close.insert(close.end(), h.begin(), h.end());
  // The 6 bytes so far (3, 0 and the handle) are padded with zeros to 22.
  close.resize(22, 0);
  // The close's reply is not checked, but its time is inside the measurement.
  exchange(packet, Packet(++sequence, close, packet), reply);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double StackFileRead(corvane::TSynZebLinkL3& com) {
  std::vector<uint8_t> data;
  const auto start = Clock::now();
  // A read that returns a wrong size counts as a failure, so a short read cannot pass for a fast
  // one.
  if (!com.ReadPlcFile(kPath, data) || data.size() != kFileSize) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Connecting also fixes the UDP socket's peer, so UdpRound can use send and recv without
// addresses.
int Connected(int type, uint16_t port) {
  const int fd = ::socket(AF_INET, type, 0);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  peer.sin_port = htons(port);
  ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
  // Without TCP_NODELAY, Nagle's algorithm could hold back a small request while an earlier
  // segment is unacknowledged, adding delay to a round trip.
  if (type == SOCK_STREAM) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return fd;
}

bool Readable(int fd) {
  pollfd w{fd, POLLIN, 0};
  // Waits up to 2000 ms; a timeout (0) or an error (-1) both give false.
  return ::poll(&w, 1, 2000) == 1;
}

std::size_t UdpRound(int fd, const uint8_t* packet, std::size_t length, uint8_t* reply) {
  uint8_t padded[600];
  std::memcpy(padded, packet, length);
  // An odd-length packet gets one zero byte in a local copy, so the caller's buffer is left as it
  // was; 600 bytes hold the largest packet of 512 plus that byte.
  if (length % 2 != 0) padded[length++] = 0;
  if (::send(fd, padded, length, 0) != static_cast<ssize_t>(length) || !Readable(fd)) return 0;
  // One datagram, at most 1413 bytes; an error or an empty datagram gives 0, which callers read as
  // failure.
  const ssize_t n = ::recv(fd, reply, 1413, 0);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool ReadExactly(int fd, uint8_t* out, std::size_t n) {
  std::size_t have = 0;
  // A stream recv may deliver fewer bytes than asked, so this loops; a timeout, an error or the
  // peer closing (recv 0) ends it with false.
  while (have < n) {
    if (!Readable(fd)) return false;
    const ssize_t got = ::recv(fd, out + have, n - have, 0);
    if (got <= 0) return false;
    have += static_cast<std::size_t>(got);
  }
  return true;
}

std::size_t TcpRound(int fd, const uint8_t* packet, std::size_t length, uint8_t* reply) {
  // MSG_NOSIGNAL makes a send on a closed connection fail with an error rather than raise SIGPIPE
  // and end the benchmark.
  if (::send(fd, packet, length, MSG_NOSIGNAL) != static_cast<ssize_t>(length)) return 0;
  if (!ReadExactly(fd, reply, 6)) return 0;
  // The frame length is the big-endian 16-bit field at bytes 4 and 5 of the 6-byte header.
  const std::size_t frame = corvane::wire::Be16(reply + 4);
  // A frame that would not fit the 1413-byte reply is refused before any of it is read.
  if (6 + frame > 1413 || !ReadExactly(fd, reply + 6, frame)) return 0;
  return 6 + frame;
}

void Report(const char* name, double stack, double raw) {
  // The readers report failure as -1, so any time that is not positive is printed as a failure.
  if (stack <= 0 || raw <= 0) {
    std::printf("%-8s failed (stack %.3f s, raw %.3f s)\n", name, stack, raw);
    return;
  }
  const double mib = static_cast<double>(kFileSize) / (1 << 20);
  // Because the file is 1 MiB, MiB/s is 1 over the seconds; raw/stack is the stack's share of raw
  // speed, e.g. raw 0.50 s and stack 0.60 s give 0.83.
  std::printf("%-8s Corvane %7.2f MiB/s   raw %7.2f MiB/s   ratio %.2f (target >= 0.85)\n", name, mib / stack,
              mib / raw, raw / stack);
}

// Best of a few runs of each, alternating, so both see the same machine load.
void Compare(const char* name, const std::function<double()>& stack, const std::function<double()>& raw) {
  // Starting at 1e9 lets the first run's times replace these.
  double bestStack = 1e9, bestRaw = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    const double s = stack();
    const double r = raw();
    // The first failing run is reported with its own times and ends the comparison.
    if (s < 0 || r < 0) {
      Report(name, s, r);
      return;
    }
    bestStack = std::min(bestStack, s);
    bestRaw = std::min(bestRaw, r);
  }
  Report(name, bestStack, bestRaw);
}

}  // namespace

int main() {
  char folderTemplate[] = "/tmp/corvane-bench-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so the array then holds the created folder's name.
  if (::mkdtemp(folderTemplate) == nullptr) return 1;
  const fs::path card = folderTemplate;
  {
    std::ofstream big(card / "BIG.BIN", std::ios::binary);
    std::vector<char> bytes(kFileSize);
    // Byte i is the low 8 bits of i*7; byte 40, for example, is 280 & 0xFF = 24.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    big.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  plcsim::SimulatorConfig config;
  plcsim::ControllerConfig controller;
  controller.cardFolder = card.string();
  config.controllers.push_back(controller);
  std::string error;
  auto sim = plcsim::Simulator::FromConfig(config, error);
  if (!sim || !sim->Start(error)) {
    std::fprintf(stderr, "plcsim: %s\n", error.c_str());
    return 1;
  }
  plcsim::TcpServer tcp(sim->controller(0));
  plcsim::SerialServer line(sim->controller(0));
  routesim::RouteSimConfig routeConfig;
  routeConfig.users["bench"] = "bench-pw";
  // The tunnel's name BENCH leads to the simulator's own port, the one the UDP block reaches with
  // datagrams.
  routeConfig.controllers["BENCH"] = {"127.0.0.1", sim->Port(0)};
  routesim::RouteSimulator route(routeConfig);
  // The TCP server is started on port 0, so the system picks it, and tcp.Port() gives the chosen
  // one below.
  if (!tcp.Start("127.0.0.1", 0, error) || !line.Start(error) || !route.Start(error)) {
    std::fprintf(stderr, "servers: %s\n", error.c_str());
    return 1;
  }
  // (kFileSize + 219) / 220 rounds the request count up: 4767.
  std::printf("1 MiB file read (%zu requests of 220 bytes), best of %d\n", (kFileSize + 219) / 220, kRuns);

  {
    corvane::TSynZebLinkL3 com;
    corvane::ConnectParams p;
    p.address = "127.0.0.1";
    p.station = "0";
    p.port = sim->Port(0);
    com.OpenChannel("E", p);
    // The raw socket reaches the same simulator port as the channel, so both sides read the same
    // file from the same server.
    const int fd = Connected(SOCK_DGRAM, sim->Port(0));
    Compare(
        "UDP", [&] { return StackFileRead(com); },
        [&] {
          return RawFileRead(
              [&](const uint8_t* q, std::size_t n, uint8_t* r) { return UdpRound(fd, q, n, r); });
        });
    ::close(fd);
  }
  {
    corvane::TSynZebLinkL3 com;
    corvane::ConnectParams p;
    p.address = "127.0.0.1";
    p.station = "0";
    p.port = tcp.Port();
    // This block differs from the UDP block only in the port and this protocol field.
    p.protocol = 6;
    com.OpenChannel("E", p);
    const int fd = Connected(SOCK_STREAM, tcp.Port());
    Compare(
        "TCP", [&] { return StackFileRead(com); },
        [&] {
          return RawFileRead(
              [&](const uint8_t* q, std::size_t n, uint8_t* r) { return TcpRound(fd, q, n, r); });
        });
    ::close(fd);
  }
  {
    corvane::TunnelParams t;
    t.host = "127.0.0.1";
    t.port = route.Port();
    t.userName = "bench";
    t.password = "bench-pw";
    t.plcName = "BENCH";
    corvane::TSynZebLinkL3 com;
    com.OpenChannel("R", t);
    // The raw side is the tunnel client's own exchange, without the connection object around it.
    corvane::Kelo::TKeloRoute client("127.0.0.1", route.Port(), 2000);
    client.SetUserName("bench");
    client.SetPassword("bench-pw");
    client.SelectPlc("BENCH");
    Compare(
        "tunnel", [&] { return StackFileRead(com); },
        [&] {
          return RawFileRead([&](const uint8_t* q, std::size_t n, uint8_t* r) {
            // The reply length is taken from whatever Transfer leaves in capacity, which goes in
            // as the 1413-byte buffer size.
            std::size_t capacity = 1413;
            client.Transfer(q, n, r, capacity);
            return capacity;
          });
        });
  }
  {
    corvane::TSynZebLinkL3 com;
    // The serial server's pseudo-terminal is put in the first serial device slot before the
    // channel opens; for this channel the address field carries 115200.
    com.SerialDevices[0] = line.DevicePath();
    corvane::ConnectParams p;
    p.address = "115200";
    p.station = "0";
    if (com.OpenChannel("COM1", p) == 0) {
      constexpr int kExchanges = 10;
      const auto start = Clock::now();
      int ok = 0;
      for (int i = 0; i < kExchanges; ++i) ok += com.Ping() ? 1 : 0;
      // The average is taken over all ten pings, answered or not.
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kExchanges;
      std::printf(
          "serial   %.1f ms per frame exchange over a pseudo-terminal (%d of %d answered); the "
          "line's fixed waits (5 + 100 ms before the first pass) set this, not the bytes\n",
          ms, ok, kExchanges);
    } else {
      std::printf("serial   did not open: %s\n", com.LastErrorText.c_str());
    }
  }
  // The servers stop before the simulator they forward to, and the card folder is removed last.
  route.Stop();
  tcp.Stop();
  line.Stop();
  sim->Stop();
  fs::remove_all(card);
  return 0;
}
