// Kind E over TCP against plcsim's TCP server: the same services as over UDP, replies whole or cut
// into pieces.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "SimSupport.h"
#include "plcsim/LineServers.h"
#include "protocol/ErrorCodes.h"
#include "protocol/SynZebLinkL3.h"

namespace corvane::test {
namespace {

// Setting protocol to 6 selects TCP, as IpProtocol shows after the open; the same loopback
// parameters without it open the UDP path used for comparison.
ConnectParams TcpParams(uint16_t port) {
  ConnectParams p = LoopbackParams(port, 2000, 0);
  p.protocol = 6;
  return p;
}

// What ReadEverything gathers over one connection, compared field by field between UDP and TCP.
struct Results {
  char series = 0;
  std::vector<uint8_t> memory;
  std::string listing;
  std::vector<uint8_t> file;
};

// Runs four services in turn: identify, a 700-byte memory read at base, the root listing and one
// file. Failures are recorded without stopping, so a broken service still leaves the other results
// to compare.
Results ReadEverything(TSynZebLinkL3& com, uint32_t base) {
  Results r;
  EXPECT_TRUE(com.Identify(255));
  r.series = com.SeriesLetter();
  r.memory.resize(700);
  EXPECT_TRUE(com.ReadMemoryBlock(base, 700, r.memory.data()));
  EXPECT_TRUE(com.ListPlcDirectory("//", r.listing)) << com.LastErrorText;
  EXPECT_TRUE(com.ReadPlcFile("//RECIPES/SUMMER.RCP", r.file));
  return r;
}

TEST(TcpChannel, ServicesMatchThoseOverUdpWholeOrInPieces) {
  auto sim = StartExampleSimulator("series-k.json");
  ASSERT_TRUE(sim);
  plcsim::TcpServer server(sim->controller(0));
  std::string error;
  ASSERT_TRUE(server.Start("127.0.0.1", 0, error)) << error;
  const uint32_t base = sim->controller(0).config().memory.programBase;

  Results overUdp;
  {
    TSynZebLinkL3 com;
    ASSERT_EQ(com.OpenChannel("E", LoopbackParams(sim->Port(0))), 0);
    overUdp = ReadEverything(com, base);
  }
  // 5: the header arrives split; 64: the frame arrives in parts; 0: whole replies.
  for (std::size_t pieces : {0, 5, 64}) {
    // Set before the open, so every reply on this connection is split this way.
    server.SetReplyPieces(pieces);
    TSynZebLinkL3 com;
    ASSERT_EQ(com.OpenChannel("E", TcpParams(server.Port())), 0) << pieces << ": " << com.LastErrorText;
    EXPECT_EQ(com.IpProtocol, 6u);
    // A non-zero LocalPort shows that a socket was bound for the connection.
    EXPECT_NE(com.LocalPort, 0);
    const Results overTcp = ReadEverything(com, base);
    EXPECT_EQ(overTcp.series, overUdp.series) << pieces;
    EXPECT_EQ(overTcp.memory, overUdp.memory) << pieces;
    EXPECT_EQ(overTcp.listing, overUdp.listing) << pieces;
    EXPECT_EQ(overTcp.file, overUdp.file) << pieces;
    // Makes sure two empty results cannot pass the comparison as equal.
    EXPECT_FALSE(overTcp.file.empty());
  }
}

TEST(TcpChannel, NoListenerFailsTheOpen) {
  // A port nobody listens on: bind one, learn its number, close it.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t n = sizeof a;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(probe);
  TSynZebLinkL3 com;
  EXPECT_EQ(com.OpenChannel("E", TcpParams(ntohs(a.sin_port))), 1);
  EXPECT_EQ(com.LastError, err::IpOpenFailed);
  // rfind at position 0 checks that the text starts with this prefix.
  EXPECT_EQ(com.LastErrorText.rfind("connect failed:\n\n", 0), 0u) << com.LastErrorText;
}

TEST(TcpChannel, StaleSequenceAndSilenceGive3010) {
  auto sim = StartExampleSimulator("series-k.json");
  ASSERT_TRUE(sim);
  plcsim::TcpServer server(sim->controller(0));
  std::string error;
  ASSERT_TRUE(server.Start("127.0.0.1", 0, error)) << error;
  TSynZebLinkL3 com;
  ConnectParams p = TcpParams(server.Port());
  // A short timeout and two retries keep the failing pings below brief.
  p.timeoutMs = 200;
  p.retries = 2;
  ASSERT_EQ(com.OpenChannel("E", p), 0);
  // Stale sequence numbers make every reply refused, so the ping fails with IpReplyFailed once the
  // retries are used up.
  sim->controller(0).UpdateFaults([](plcsim::Faults& f) { f.staleSequence = true; });
  EXPECT_FALSE(com.Ping());
  EXPECT_EQ(com.LastError, err::IpReplyFailed);
  // Once the fault is gone, the late bytes of the refused replies do not spoil the next exchange.
  sim->controller(0).UpdateFaults([](plcsim::Faults& f) { f.staleSequence = false; });
  EXPECT_TRUE(com.Ping());
  // Every request is dropped; silence gives the same code as refused replies.
  sim->controller(0).UpdateFaults([](plcsim::Faults& f) { f.dropEveryNth = 1; });
  EXPECT_FALSE(com.Ping());
  EXPECT_EQ(com.LastError, err::IpReplyFailed);
}

}  // namespace
}  // namespace corvane::test
