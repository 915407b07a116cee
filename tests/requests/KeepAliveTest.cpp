// The keep-alive: probes while the controller answers, stops and warns once when it goes away, and
// stays off the wire while an operation runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RequestSim.h"
#include "discovery/KeepAlive.h"

namespace corvane {
namespace {

using test::kLoopback;
using test::kSimTimeoutMs;

class KeepAliveTest : public testing::Test {
 protected:
  void SetUp() override {
    sim_ = test::StartExample("series-k.json");
    ASSERT_TRUE(sim_.sim);
    test::MakeQuick(com_);
    settings_.port = sim_.port;
    settings_.timeoutMs = kSimTimeoutMs;
  }
  KeepAlive Make() {
    return KeepAlive(
        com_, [this] { return settings_; }, [this](const std::string& m) { warnings_.push_back(m); },
        [this](bool on) { timer_.push_back(on); });
  }
  test::SimController sim_;
  TSynZebLinkL3 com_;
  PlcConnectionSettings settings_;
  std::vector<std::string> warnings_;
  std::vector<bool> timer_;
};

TEST_F(KeepAliveTest, ProbesWhileTheControllerAnswers) {
  KeepAlive keepAlive = Make();
  EXPECT_EQ(keepAlive.KeepAliveTick(), KeepAliveOutcome::Inactive);
  keepAlive.StartKeepAlive(kLoopback);
  EXPECT_EQ(keepAlive.KeepAliveAddress(), kLoopback);
  EXPECT_EQ(timer_, std::vector<bool>{true});

  EXPECT_EQ(keepAlive.KeepAliveTick(), KeepAliveOutcome::Alive);
  const int probes = sim_.Count(255);
  EXPECT_EQ(keepAlive.KeepAliveTick(), KeepAliveOutcome::Alive);
  // The channel stays open: each further tick is exactly one probe.
  EXPECT_EQ(sim_.Count(255), probes + 1);
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(KeepAliveTest, StopsAndWarnsWhenTheControllerGoesAway) {
  KeepAlive keepAlive = Make();
  keepAlive.StartKeepAlive(kLoopback);
  ASSERT_EQ(keepAlive.KeepAliveTick(), KeepAliveOutcome::Alive);

  sim_.sim->Stop();
  EXPECT_EQ(keepAlive.KeepAliveTick(), KeepAliveOutcome::Failed);
  EXPECT_EQ(warnings_, std::vector<std::string>{"Cannot keep connection!"});
  EXPECT_FALSE(keepAlive.Enabled());
  EXPECT_EQ(keepAlive.KeepAliveAddress(), "");
  EXPECT_EQ(timer_, (std::vector<bool>{true, false}));

  // Stopped: later ticks send nothing and warn no more.
  EXPECT_EQ(keepAlive.KeepAliveTick(), KeepAliveOutcome::Inactive);
  EXPECT_EQ(warnings_.size(), 1u);
}

TEST_F(KeepAliveTest, FailsAtOnceWhenTheChannelDoesNotOpen) {
  KeepAlive keepAlive = Make();
  settings_.port = test::DeadPort();
  keepAlive.StartKeepAlive(kLoopback);
  EXPECT_EQ(keepAlive.KeepAliveTick(), KeepAliveOutcome::Failed);
  EXPECT_EQ(warnings_.size(), 1u);
  EXPECT_EQ(sim_.Count(255), 0);
}

TEST_F(KeepAliveTest, SkipsTicksWhileAnOperationRuns) {
  KeepAlive keepAlive = Make();
  keepAlive.StartKeepAlive(kLoopback);
  {
    KeepAlive::OperationGuard operation(keepAlive);
    EXPECT_EQ(keepAlive.KeepAliveTick(), KeepAliveOutcome::Skipped);
    EXPECT_EQ(sim_.Count(255), 0);
    // An operation's access step may restart it for its controller; the tick still waits.
    keepAlive.StartKeepAlive(kLoopback);
    EXPECT_EQ(keepAlive.KeepAliveTick(), KeepAliveOutcome::Skipped);
  }
  EXPECT_EQ(keepAlive.KeepAliveTick(), KeepAliveOutcome::Alive);
}

TEST_F(KeepAliveTest, StopClearsTheAddress) {
  KeepAlive keepAlive = Make();
  keepAlive.StartKeepAlive(kLoopback);
  keepAlive.StopKeepAlive();
  EXPECT_FALSE(keepAlive.Enabled());
  EXPECT_EQ(keepAlive.KeepAliveAddress(), "");
  EXPECT_EQ(keepAlive.KeepAliveTick(), KeepAliveOutcome::Inactive);
  keepAlive.StopKeepAlive();  // a second stop tells the timer nothing new
  EXPECT_EQ(timer_, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace corvane
