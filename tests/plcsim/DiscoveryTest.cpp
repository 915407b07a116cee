// Identification answers to the discovery requests, and the spoiled answers the scan tests need.
#include <gtest/gtest.h>

#include "SimTestSupport.h"

using namespace plcsim_test;

namespace {

// Both discovery requests are fixed frames sent unchanged with SendRaw; the link-status one is
// answered with verdict 0 and the identification one with a frame that CheckAnswer parses.
const Bytes kLinkStatusRequest = {0x01, 0x00, 0x02, 0x00, 0x00, 0x06, 0x10, 0x00, 0x7D, 0x69, 0xE6, 0x16};
const Bytes kIdentRequest = {0x02, 0x00, 0x02, 0x00, 0x00, 0x06, 0x10, 0x00, 0x7D, 0x6E, 0xEB, 0x16};

// The scan's answer check: 0 accepted, -1 too short, -2 start or end byte wrong or texts cut off.
int CheckAnswer(const Bytes& d, std::string& cpuType) {
  if (d.size() <= 6) return -1;
  if (d[6] != 0x68) return -2;
  const size_t l = d[7];
  // The bounds test comes before the index, so d[11 + l] is never read past the end; with l = 20
  // the end byte must sit at index 31, so at least 32 bytes are needed.
  if (11 + l >= d.size() || d[11 + l] != 0x16) return -2;
  const size_t t1 = d[13], t2 = d[14], t3 = d[15], t4 = d[16];
  // Equality is allowed, so the four texts may end exactly at the last byte; only the first text,
  // whose length is at d[13], is copied out as the CPU type.
  if (17 + t1 + t2 + t3 + t4 > d.size()) return -2;
  cpuType.assign(d.begin() + 17, d.begin() + 17 + static_cast<std::ptrdiff_t>(t1));
  return 0;
}

std::unique_ptr<plcsim::Simulator> AnyAddressSimulator() {
  auto config = ExampleConfig("discovery-any.json");
  // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions that return
  // void.
  EXPECT_EQ(config.controllers[0].bindAddress, "0.0.0.0");
  return StartSimulator(config);
}

}  // namespace

TEST(Discovery, AnswersBothRequestsOnAnyAddress) {
  auto sim = AnyAddressSimulator();
  ASSERT_TRUE(sim);
  RawClient client(sim->Port(0));
  client.SendRaw(kLinkStatusRequest);
  const Reply link = client.Read();
  EXPECT_EQ(link.verdict, 0);
  EXPECT_EQ(link.sequence, 1);
  client.SendRaw(kIdentRequest);
  const Reply ident = client.Read();
  EXPECT_EQ(ident.sequence, 2);
  std::string cpuType;
  EXPECT_EQ(CheckAnswer(ident.raw, cpuType), 0);
  EXPECT_EQ(cpuType, "CPU-G32");
}

TEST(Discovery, SpoiledAnswers) {
  struct Case {
    plcsim::DiscoveryFault fault;
    int verdict;
    const char* cpuType;
  };
  const std::vector<Case> cases = {
      {plcsim::DiscoveryFault::SixBytes, -1, ""},
      {plcsim::DiscoveryFault::WrongStart, -2, ""},
      {plcsim::DiscoveryFault::WrongEnd, -2, ""},
      {plcsim::DiscoveryFault::FrameTooLong, -2, ""},
      {plcsim::DiscoveryFault::TextsTooLong, -2, ""},
      {plcsim::DiscoveryFault::TrailingBlanks, 0, "CPU-G32   "},
      {plcsim::DiscoveryFault::LongFirstText, 0, "CPU-G32-ABCDEFGHIJKL"},
  };
  auto sim = AnyAddressSimulator();
  ASSERT_TRUE(sim);
  RawClient client(sim->Port(0));
  for (const Case& c : cases) {
    SCOPED_TRACE(plcsim::DiscoveryFaultName(c.fault));
    // The fault is switched on the running controller while the same connection is reused, so each
    // case shows a change taking effect without reconnecting.
    sim->controller(0).UpdateFaults([&](plcsim::Faults& f) { f.discoveryAnswer = c.fault; });
    client.SendRaw(kIdentRequest);
    Bytes answer;
    // Receive takes the answer as raw bytes, since a spoiled answer is judged by CheckAnswer
    // alone; cpuType stays empty whenever the check fails before its copy.
    ASSERT_TRUE(client.Receive(answer));
    std::string cpuType;
    EXPECT_EQ(CheckAnswer(answer, cpuType), c.verdict);
    EXPECT_EQ(cpuType, c.cpuType);
    EXPECT_EQ(answer.size() % 2, 0u);
    // The link-status answer is never spoiled.
    client.SendRaw(kLinkStatusRequest);
    EXPECT_EQ(client.Read().verdict, 0);
  }
}
