// ReadPlcInfo: what it fills in, what it leaves unread, and when it reuses the channel.
#include <gtest/gtest.h>

#include <ostream>

#include "ReplyRelay.h"
#include "RequestSim.h"
#include "discovery/ControllerRequests.h"
#include "protocol/ErrorCodes.h"

namespace corvane {
namespace {

using test::kLoopback;
using test::kSimTimeoutMs;

// Memory reads (service 2) of the 12-byte status block at the examples' address 0x400.
int StatusBlockReads(const test::SimController& sim) {
  int n = 0;
  for (const auto& r : sim.sim->Requests())
    if (r.service == 2 && r.data == std::vector<uint8_t>{12, 0, 0, 4, 0}) ++n;
  return n;
}

TEST(PlcInfoRequestTest, FillsProgramRunStateAndCard) {
  auto sim = test::StartExample("series-k.json");
  ASSERT_TRUE(sim.sim);
  TSynZebLinkL3 com;
  TPlcInfoStruct info;
  ASSERT_EQ(ReadPlcInfo(com, kLoopback, sim.port, kSimTimeoutMs, info), kRequestOk);
  EXPECT_EQ(info.programName, "PUMPSTATION");
  EXPECT_EQ(info.programVersion, "2.1");
  EXPECT_EQ(info.compilerVersion, "3.2");
  EXPECT_EQ(info.targetPlc, "CPU-K64");
  EXPECT_EQ(info.compileDate, "24-03-14");
  EXPECT_EQ(info.compileTime, "09:05:00");
  EXPECT_TRUE(info.programValid);
  EXPECT_TRUE(info.running);
  EXPECT_TRUE(info.cardPresent);
  EXPECT_EQ(info.cardSizeKB, 32768u);
  EXPECT_EQ(info.cardFreeKB, 32768u);  // the scratch card is empty

  sim.plc().SetRunning(false);
  ASSERT_EQ(ReadPlcInfo(com, kLoopback, sim.port, kSimTimeoutMs, info), kRequestOk);
  EXPECT_FALSE(info.running);
}

TEST(PlcInfoRequestTest, NoProgramStopsBeforeStatusAndCard) {
  auto sim = test::StartExample("series-a-noprog.json");
  ASSERT_TRUE(sim.sim);
  TSynZebLinkL3 com;
  TPlcInfoStruct info;
  info.cardPresent = true;  // left over from another controller: must not survive
  info.cardSizeKB = 7;
  ASSERT_EQ(ReadPlcInfo(com, kLoopback, sim.port, kSimTimeoutMs, info), kRequestOk);
  EXPECT_EQ(info.programName, "NOPROG");
  for (const std::string* text :
       {&info.programVersion, &info.compilerVersion, &info.targetPlc, &info.compileDate, &info.compileTime})
    EXPECT_EQ(*text, "???");
  EXPECT_FALSE(info.programValid);
  EXPECT_FALSE(info.running);
  EXPECT_FALSE(info.cardPresent);
  EXPECT_EQ(info.cardSizeKB, 0u);
  EXPECT_EQ(StatusBlockReads(sim), 0);
  EXPECT_EQ(sim.Count(40), 0);
}

struct CardCase {
  const char* name;
  std::function<void(plcsim::ControllerConfig&)> configure;
  bool present;
};

// Test names and failure messages show the case by its name.
void PrintTo(const CardCase& c, std::ostream* os) {
  *os << c.name;
}

class CardRuleTest : public testing::TestWithParam<CardCase> {};

TEST_P(CardRuleTest, DecidesThePresenceOfACard) {
  auto sim = test::StartExample("series-k.json", GetParam().configure);
  ASSERT_TRUE(sim.sim);
  TSynZebLinkL3 com;
  TPlcInfoStruct info;
  ASSERT_EQ(ReadPlcInfo(com, kLoopback, sim.port, kSimTimeoutMs, info), kRequestOk);
  EXPECT_EQ(info.cardPresent, GetParam().present);
  if (!GetParam().present) {
    EXPECT_EQ(info.cardSizeKB, 0u);
    EXPECT_EQ(info.cardFreeKB, 0u);
  }
  EXPECT_EQ(StatusBlockReads(sim), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, CardRuleTest,
    testing::Values(CardCase{"Present", [](auto&) {}, true},
                    CardCase{"NoCardFolder", [](auto& c) { c.cardFolder.reset(); }, false},
                    CardCase{"CardMissing", [](auto& c) { c.faults.noCard = true; }, false},
                    CardCase{"CardStatus", [](auto& c) { c.faults.cardStatus = 7; }, false},
                    // A size above 2^31 kB reads as negative and counts as no card.
                    CardCase{"SizeNegative", [](auto& c) { c.cardTotalKB = 0x80000000u; }, false},
                    CardCase{"SizeZero", [](auto& c) { c.cardTotalKB = 0; }, false}),
    [](const testing::TestParamInfo<CardCase>& info) { return std::string(info.param.name); });

TEST(PlcInfoRequestTest, UnreadableCardAnswerMeansNoCard) {
  auto sim = test::StartExample("series-k.json");
  ASSERT_TRUE(sim.sim);
  // The disk information reply (224 bytes) cut to 2 bytes: the card request fails, which only means
  // "no card".
  test::ReplyRelay relay(sim.port, [](std::vector<uint8_t>& data) {
    if (data.size() == 224) data.resize(2);
  });
  ASSERT_TRUE(relay.ok());
  TSynZebLinkL3 com;
  TPlcInfoStruct info;
  ASSERT_EQ(ReadPlcInfo(com, kLoopback, relay.Port(), kSimTimeoutMs, info), kRequestOk);
  EXPECT_EQ(com.LastError, err::DiskInfoEmpty);
  EXPECT_TRUE(info.programValid);
  EXPECT_FALSE(info.cardPresent);
}

TEST(PlcInfoRequestTest, SecondReadReusesTheChannel) {
  auto sim = test::StartExample("series-k.json");
  ASSERT_TRUE(sim.sim);
  TSynZebLinkL3 com;
  TPlcInfoStruct info;
  ASSERT_EQ(ReadPlcInfo(com, kLoopback, sim.port, kSimTimeoutMs, info), kRequestOk);
  const int probes = sim.Count(255);
  EXPECT_GE(probes, 1);
  ASSERT_EQ(ReadPlcInfo(com, kLoopback, sim.port, kSimTimeoutMs, info), kRequestOk);
  EXPECT_EQ(sim.Count(255), probes);
}

TEST(PlcInfoRequestTest, EarlierRefusalDoesNotTurnNoProgramIntoRefusal) {
  // The object keeps its last transport code across successes. A refusal seen before (here set by
  // hand) must not make the no-program read, which never reaches the wire, look like a refusal.
  auto sim = test::StartExample("series-a-noprog.json");
  ASSERT_TRUE(sim.sim);
  TSynZebLinkL3 com;
  TPlcInfoStruct info;
  ASSERT_EQ(ReadPlcInfo(com, kLoopback, sim.port, kSimTimeoutMs, info), kRequestOk);
  com.LastError = err::AccessRefused;
  EXPECT_EQ(ReadPlcInfo(com, kLoopback, sim.port, kSimTimeoutMs, info), kRequestOk);
  EXPECT_EQ(info.programName, "NOPROG");
}

}  // namespace
}  // namespace corvane
