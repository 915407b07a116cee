// What the state requests send and change: command words, the EEPROM switch, programming progress
// and the clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "RequestSim.h"
#include "discovery/ControllerRequests.h"

namespace corvane {
namespace {

using test::kLoopback;
using test::kSimTimeoutMs;
using test::NoWait;

class StateRequestTest : public testing::Test {
 protected:
  void Start(const std::function<void(plcsim::ControllerConfig&)>& configure = nullptr) {
    sim_ = test::StartExample("series-k.json", configure);
    ASSERT_TRUE(sim_.sim);
    test::MakeQuick(com_);
  }
  test::SimController sim_;
  TSynZebLinkL3 com_;
};

TEST_F(StateRequestTest, RestartKindsSendTheirCommandWords) {
  Start();
  const struct {
    int kind;
    uint16_t word;
  } kinds[] = {{kRestartHot, 0x0089}, {kRestartCold, 0x0099}, {kRestartRunOnly, 0x0081}};
  for (const auto& k : kinds) {
    sim_.plc().SetRunning(false);
    EXPECT_EQ(RestartPlc(com_, kLoopback, sim_.port, kSimTimeoutMs, k.kind, NoWait), kRequestOk);
    ASSERT_FALSE(sim_.plc().Commands().empty());
    EXPECT_EQ(sim_.plc().Commands().back(), k.word);
    EXPECT_TRUE(sim_.plc().Running());
  }
}

TEST_F(StateRequestTest, UnknownRestartKindSendsNothing) {
  Start();
  ASSERT_EQ(RestartPlc(com_, kLoopback, sim_.port, kSimTimeoutMs, 3, NoWait), kRestartUnknownKind);
  EXPECT_EQ(sim_.Count(9), 0);
  EXPECT_EQ(sim_.Count(10), 0);
  EXPECT_TRUE(sim_.plc().Commands().empty());
}

TEST_F(StateRequestTest, HaltLeavesTheControllerHaltedAndWaitsBeforeChecking) {
  Start();
  std::vector<int> waits;
  ASSERT_EQ(HaltPlc(com_, kLoopback, sim_.port, kSimTimeoutMs, [&](int ms) { waits.push_back(ms); }),
            kRequestOk);
  EXPECT_FALSE(sim_.plc().Running());
  EXPECT_EQ(sim_.plc().Commands(), std::vector<uint16_t>{0x0041});
  EXPECT_EQ(waits, std::vector<int>{kCommandSettleMs});
}

TEST_F(StateRequestTest, EepromAlreadyInTheWantedModeChangesNothing) {
  Start([](plcsim::ControllerConfig& c) { c.eepromEnabled = true; });
  sim_.sim->ClearRequests();
  std::vector<int> waits;
  ASSERT_EQ(
      SetEepromState(com_, kLoopback, sim_.port, kSimTimeoutMs, true, [&](int ms) { waits.push_back(ms); }),
      kRequestOk);
  EXPECT_EQ(sim_.Count(35), 0);
  EXPECT_EQ(sim_.Count(34), 0);
  EXPECT_EQ(sim_.Count(10), 1);
  EXPECT_TRUE(waits.empty());
  EXPECT_TRUE(sim_.plc().EepromEnabled());
}

TEST_F(StateRequestTest, SwitchesTheEepromBothWays) {
  Start();
  bool enabled = true;
  ASSERT_EQ(ReadEepromState(com_, kLoopback, sim_.port, kSimTimeoutMs, enabled), kRequestOk);
  EXPECT_FALSE(enabled);
  ASSERT_EQ(SetEepromState(com_, kLoopback, sim_.port, kSimTimeoutMs, true, NoWait), kRequestOk);
  EXPECT_TRUE(sim_.plc().EepromEnabled());
  ASSERT_EQ(ReadEepromState(com_, kLoopback, sim_.port, kSimTimeoutMs, enabled), kRequestOk);
  EXPECT_TRUE(enabled);
  ASSERT_EQ(SetEepromState(com_, kLoopback, sim_.port, kSimTimeoutMs, false, NoWait), kRequestOk);
  EXPECT_FALSE(sim_.plc().EepromEnabled());
}

TEST_F(StateRequestTest, ProgrammingReportsItsProgress) {
  Start([](plcsim::ControllerConfig& c) { c.eepromEnabled = true; });
  sim_.plc().SetRunning(false);
  ASSERT_EQ(ProgramEeprom(com_, kLoopback, sim_.port, kSimTimeoutMs, NoWait), kRequestOk);
  EXPECT_TRUE(sim_.plc().EepromBusy());

  FlashProgress progress;
  ASSERT_EQ(ReadFlashProgress(com_, kLoopback, sim_.port, kSimTimeoutMs, progress), kRequestOk);
  EXPECT_EQ(progress.total, sim_.plc().ProgramSize());
  const auto block = sim_.plc().StatusBlock();
  EXPECT_EQ(progress.position % 256, 0u);
  EXPECT_LE(progress.position, ((block[4] << 8) | block[5]) * 256u);

  sim_.plc().CompleteEepromProgramming();
  ASSERT_EQ(ReadFlashProgress(com_, kLoopback, sim_.port, kSimTimeoutMs, progress), kRequestOk);
  EXPECT_FALSE(progress.busy);
  const auto done = sim_.plc().StatusBlock();
  EXPECT_EQ(progress.position, ((done[4] << 8) | done[5]) * 256u);
}

TEST_F(StateRequestTest, ProgressOnAFreshObjectIdentifiesFirst) {
  // A protocol object that never identified this controller knows neither the status block's address
  // nor the programming total.
  Start();
  FlashProgress progress;
  ASSERT_EQ(ReadFlashProgress(com_, kLoopback, sim_.port, kSimTimeoutMs, progress), kRequestOk);
  EXPECT_EQ(sim_.Count(1), 1);
  EXPECT_EQ(progress.total, sim_.plc().ProgramSize());
  // The channel is reused now: no further identification.
  ASSERT_EQ(ReadFlashProgress(com_, kLoopback, sim_.port, kSimTimeoutMs, progress), kRequestOk);
  EXPECT_EQ(sim_.Count(1), 1);
}

TEST_F(StateRequestTest, ProgressAfterSwitchingControllersIdentifiesTheNewOne) {
  // The object identified the series-K controller, then talked to another one without identifying
  // it: its cached program size and block addresses are the first controller's and must not be used.
  Start();
  auto other = test::StartExample("series-a-noprog.json");
  ASSERT_TRUE(other.sim);
  TPlcInfoStruct info;
  ASSERT_EQ(ReadPlcInfo(com_, kLoopback, sim_.port, kSimTimeoutMs, info), kRequestOk);
  bool enabled = false;
  ASSERT_EQ(ReadEepromState(com_, kLoopback, other.port, kSimTimeoutMs, enabled), kRequestOk);
  FlashProgress progress;
  ASSERT_EQ(ReadFlashProgress(com_, kLoopback, other.port, kSimTimeoutMs, progress), kRequestOk);
  EXPECT_EQ(other.Count(1), 1);
  EXPECT_EQ(progress.total, other.plc().ProgramSize());
  EXPECT_NE(progress.total, sim_.plc().ProgramSize());
}

TEST_F(StateRequestTest, AnObjectMadeWhereAnIdentifiedOneWasKnowsNothingOfItsIdentification) {
  // What a request identified belongs to the object that did it: one made later in the same place
  // (as a fleet run makes and drops objects) has identified nothing through a request, even on the
  // same connection, so the progress identifies again.
  Start();
  std::optional<TSynZebLinkL3> com;
  com.emplace();
  test::MakeQuick(*com);
  FlashProgress progress;
  ASSERT_EQ(ReadFlashProgress(*com, kLoopback, sim_.port, kSimTimeoutMs, progress), kRequestOk);
  ASSERT_EQ(sim_.Count(1), 1);
  const void* first = &*com;
  com.reset();
  com.emplace();
  test::MakeQuick(*com);
  ASSERT_EQ(static_cast<const void*>(&*com), first);
  // Opened and identified, but not by a request; the progress then finds the channel open.
  ASSERT_EQ(com->OpenChannel("E", PlcConnectParams(kLoopback, sim_.port, kSimTimeoutMs)), 0);
  ASSERT_TRUE(com->Identify(255));
  ASSERT_EQ(sim_.Count(1), 2);
  ASSERT_EQ(ReadFlashProgress(*com, kLoopback, sim_.port, kSimTimeoutMs, progress), kRequestOk);
  EXPECT_EQ(sim_.Count(1), 3);
}

TEST_F(StateRequestTest, ClockValuesAreThoseSent) {
  Start();
  ClockSent sent;
  ASSERT_EQ(SetPlcClock(com_, kLoopback, sim_.port, kSimTimeoutMs, sent), kRequestOk);
  std::vector<uint8_t> request;
  for (const auto& r : sim_.sim->Requests())
    if (r.service == 8) request = r.data;
  ASSERT_EQ(request.size(), 7u);
  EXPECT_EQ(request[0] + 2000u, sent.year);
  EXPECT_EQ(request[1], sent.month);
  EXPECT_EQ(request[2], sent.day);
  EXPECT_EQ(request[3], sent.time[1]);  // hour
  EXPECT_EQ(request[4], sent.time[0]);  // minute
  EXPECT_EQ(request[5], sent.time[3]);  // second
  EXPECT_LT(sent.time[2], 100);         // hundredths
}

}  // namespace
}  // namespace corvane
