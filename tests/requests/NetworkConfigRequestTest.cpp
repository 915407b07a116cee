// ReadNetworkConfig against a simulated controller; blocks the simulator would never hold are handed
// to the client by a relay that replaces the 240 bytes of the configuration read.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "ConfigBlockBuilder.h"
#include "ReplyRelay.h"
#include "RequestSim.h"
#include "discovery/ControllerRequests.h"
#include "discovery/DiscoveredPlc.h"

namespace corvane {
namespace {

using test::kLoopback;
using test::kSimTimeoutMs;

TEST(NetworkConfigRequestTest, ReadsTheInterfacesTheControllerReports) {
  // Clearing the password opens the series-l example, whose configuration holds two interfaces;
  // the unused third entry stays at its default.
  auto sim = test::StartExample("series-l-password.json", [](plcsim::ControllerConfig& c) {
    c.password.clear();  // open access for this test
  });
  ASSERT_TRUE(sim.sim);
  TSynZebLinkL3 com;
  NetworkConfig config;
  ASSERT_EQ(ReadNetworkConfig(com, kLoopback, sim.port, kSimTimeoutMs, config), kRequestOk);
  ASSERT_EQ(config.count, 2);
  EXPECT_EQ(DottedAddress(config.entries[0].address), "127.0.0.1");
  EXPECT_EQ(DottedAddress(config.entries[0].mask), "255.0.0.0");
  EXPECT_EQ(DottedAddress(config.entries[1].address), "10.20.0.5");
  EXPECT_EQ(DottedAddress(config.entries[1].mask), "255.255.0.0");
  EXPECT_EQ(DottedAddress(config.entries[1].gateway), "10.20.0.1");
  EXPECT_EQ(config.entries[2], NetworkInterfaceEntry{});
}

// One relay case: a name for the test, a change made to the configuration read reply, and the
// result ReadNetworkConfig should return.
struct RelayedBlock {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> spoil;  // applied to the 240 bytes the client reads
  int expected;
};

// Test names and failure messages show the case by its name.
void PrintTo(const RelayedBlock& c, std::ostream* os) {
  *os << c.name;
}

class RelayedBlockTest : public testing::TestWithParam<RelayedBlock> {};

// config.count starts at 3 so a failed read must visibly reset the whole configuration to its
// default rather than leave it as it was.
TEST_P(RelayedBlockTest, GivesItsResult) {
  auto sim = test::StartExample("series-k.json");
  ASSERT_TRUE(sim.sim);
  test::ReplyRelay relay(sim.port, [&](std::vector<uint8_t>& data) {
    // Only replies of exactly kNetworkConfigReadLength bytes reach spoil; all other replies pass
    // through the relay unchanged.
    if (data.size() == kNetworkConfigReadLength) GetParam().spoil(data);
  });
  ASSERT_TRUE(relay.ok());
  TSynZebLinkL3 com;
  NetworkConfig config;
  config.count = 3;
  EXPECT_EQ(ReadNetworkConfig(com, kLoopback, relay.Port(), kSimTimeoutMs, config), GetParam().expected);
  if (GetParam().expected != kRequestOk) {
    EXPECT_EQ(config, NetworkConfig{});
  }
}

// Writes the block length big-endian into the first two bytes, e.g. 300 gives 0x01 then 0x2C,
// above the 240 the block can hold.
void SetBlockLength(std::vector<uint8_t>& b, unsigned l) {
  b[0] = static_cast<uint8_t>(l >> 8);
  b[1] = static_cast<uint8_t>(l);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, RelayedBlockTest,
    testing::Values(RelayedBlock{"Untouched", [](auto&) {}, kRequestOk},
                    RelayedBlock{"LengthAbove240", [](auto& b) { SetBlockLength(b, 300); }, kNetBlockBad},
                    RelayedBlock{"FormatOne",
                                 [](auto& b) {
                                   // Byte 2 is set to 1 and the block resealed, so the block is
                                   // refused for its format value rather than its checksum.
                                   b[2] = 1;
                                   test::Reseal(b);
                                 },
                                 kNetBlockBad},
                    RelayedBlock{"ChecksumWrong",
                                 [](auto& b) {
                                   // The length field gives the offset of the byte changed next;
                                   // XOR with 0x40 flips one bit there, so the checksum check no
                                   // longer passes.
                                   const std::size_t l = (b[0] << 8) | b[1];
                                   b[l] = static_cast<uint8_t>(b[l] ^ 0x40);
                                 },
                                 kNetBlockBad},
                    RelayedBlock{"NoInterfaceRecord",
                                 [](auto& b) {
                                   // The whole reply is replaced by a built block with one record
                                   // that is not an interface record, so the block passes its
                                   // checks but yields no interfaces.
                                   b = test::BuildBlock({{0x11, 1, 2, {0x89, 0}}});
                                 },
                                 kNetInterfacesBad},
                    // A short answer is a failed read, not a bad block.
                    RelayedBlock{"ShortAnswer", [](auto& b) { b.resize(100); }, kNetReadFailed}),
    [](const testing::TestParamInfo<RelayedBlock>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
