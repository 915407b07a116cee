// The device model: its initial state, change notices, and the tile data built from a scan answer.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <vector>

#include "RequestSim.h"
#include "discovery/ControllerRequests.h"
#include "discovery/DeviceTileData.h"

namespace corvane {
namespace {

using test::kSimTimeoutMs;

// Collects every change notice in order and keeps the state that came with the latest one, so a
// test can check both the sequence of notices and what the observer saw last.
struct Recorder {
  std::vector<DeviceChange> changes;
  DeviceState last;
  DeviceModel::Observer observer() {
    // The lambda captures this, so the Recorder must outlive any model it subscribes to; each call
    // appends the change and copies the state it was given.
    return [this](DeviceChange c, const DeviceState& s) {
      changes.push_back(c);
      last = s;
    };
  }
};

TEST(DeviceModelTest, StartsAsAnUnknownController) {
  DeviceModel model;
  const DeviceState s = model.State();
  EXPECT_EQ(s.cpuType, "?");
  EXPECT_EQ(s.firmwareVersion, "");
  EXPECT_EQ(s.addressText, "0.0.0.0");
  EXPECT_EQ(s.networkConfig, NetworkConfig{});
  EXPECT_EQ(s.programInfo, TPlcInfoStruct{});
  EXPECT_FALSE(s.Connectable);
  EXPECT_FALSE(s.Highlighted);
  EXPECT_TRUE(s.ClickEnabled);
  EXPECT_FALSE(s.Locked);
}

// A setter given the value the model already holds sends no notice, so the repeated
// SetConnectable(true) and the second SetProgramInfo add nothing: six setter calls give four
// notices, in call order.
TEST(DeviceModelTest, TellsEachChangeOnceWithTheNewState) {
  DeviceModel model;
  Recorder recorder;
  model.Subscribe(recorder.observer());
  model.SetConnectable(true);
  model.SetConnectable(true);  // same value: nothing happens
  model.SetLocked(true);
  TPlcInfoStruct info;
  info.programName = "PUMPSTATION";
  model.SetProgramInfo(info);
  model.SetProgramInfo(info);
  model.SetHighlighted(true);
  EXPECT_EQ(recorder.changes,
            (std::vector<DeviceChange>{DeviceChange::Connectable, DeviceChange::Locked,
                                       DeviceChange::ProgramInfo, DeviceChange::Highlighted}));
  EXPECT_TRUE(recorder.last.Highlighted);
  EXPECT_EQ(recorder.last.programInfo.programName, "PUMPSTATION");
  EXPECT_TRUE(model.Locked());
}

// Unsubscribe takes the id that Subscribe returned; once the first observer is removed, only the
// second hears the CPU type change.
TEST(DeviceModelTest, UnsubscribedObserversHearNothing) {
  DeviceModel model;
  Recorder first, second;
  const int id = model.Subscribe(first.observer());
  model.Subscribe(second.observer());
  model.Unsubscribe(id);
  model.SetCpuType("CPU-K64");
  EXPECT_TRUE(first.changes.empty());
  EXPECT_EQ(second.changes, std::vector<DeviceChange>{DeviceChange::CpuType});
}

TDiscoveredPLC Answer() {
  TDiscoveredPLC answer;
  answer.ipAddress = htonl(INADDR_LOOPBACK);
  answer.cpuType = "CPU-K64";
  answer.identText3 = "R2";
  answer.firmwareVersion = "6.4";
  return answer;
}

TEST(DeviceTileDataTest, OpenControllerBecomesAConnectableTileWithItsProgram) {
  auto sim = test::StartExample("series-k.json");
  ASSERT_TRUE(sim.sim);
  TSynZebLinkL3 com;
  DeviceModel model;
  // For an open controller FillDeviceModel returns 0; the protected case below gets 1, and an
  // unreachable one a negative value.
  ASSERT_EQ(FillDeviceModel(model, Answer(), com, sim.port, kSimTimeoutMs), 0);
  const DeviceState s = model.State();
  EXPECT_TRUE(s.Connectable);
  EXPECT_FALSE(s.Locked);
  EXPECT_FALSE(s.Highlighted);
  EXPECT_TRUE(s.ClickEnabled);
  EXPECT_EQ(s.cpuType, "CPU-K64");
  EXPECT_EQ(s.firmwareVersion, "6.4");
  EXPECT_EQ(s.addressText, "127.0.0.1");
  EXPECT_EQ(s.programInfo.programName, "PUMPSTATION");
  EXPECT_EQ(s.networkConfig, NetworkConfig{});  // read only when the tile is clicked

  // Refresh reads the network configuration and highlights the tile; the series-k example reports
  // one interface.
  ASSERT_EQ(RefreshDeviceModel(model, com, sim.port, kSimTimeoutMs), 0);
  EXPECT_TRUE(model.Highlighted());
  EXPECT_EQ(model.GetNetworkConfig().count, 1);
}

TEST(DeviceTileDataTest, ProtectedControllerBecomesALockedTileUntilLogin) {
  auto sim = test::StartExample("series-l-password.json");
  ASSERT_TRUE(sim.sim);
  TSynZebLinkL3 com;
  DeviceModel model;
  // A return of 1 marks a controller that answered but refused the program read: the tile is
  // connectable and locked, and the program information stays at its default.
  ASSERT_EQ(FillDeviceModel(model, Answer(), com, sim.port, kSimTimeoutMs), 1);
  EXPECT_TRUE(model.Connectable());
  EXPECT_TRUE(model.Locked());
  EXPECT_EQ(model.ProgramInfo(), TPlcInfoStruct{});

  // Refresh also returns 1 here and leaves the tile unhighlighted; RefreshAfterLogin without a
  // login fails and clears Connectable.
  ASSERT_EQ(RefreshDeviceModel(model, com, sim.port, kSimTimeoutMs), 1);
  EXPECT_FALSE(model.Highlighted());
  EXPECT_FALSE(RefreshAfterLogin(model, com, sim.port, kSimTimeoutMs));  // no login yet
  EXPECT_FALSE(model.Connectable());

  // After a granted login, RefreshAfterLogin reads both the program and the network configuration
  // (two interfaces on this example), while Locked stays set.
  bool granted = false;
  ASSERT_EQ(LoginToPlc(com, "127.0.0.1", sim.port, kSimTimeoutMs, "service", "orvex", granted), 0);
  ASSERT_TRUE(granted);
  ASSERT_TRUE(RefreshAfterLogin(model, com, sim.port, kSimTimeoutMs));
  const DeviceState s = model.State();
  EXPECT_TRUE(s.Connectable);
  EXPECT_TRUE(s.Locked);  // still shows that the controller is protected
  EXPECT_TRUE(s.Highlighted);
  EXPECT_EQ(s.programInfo.programName, "PACKLINE3");
  EXPECT_EQ(s.networkConfig.count, 2);
}

// RetryPauseMs = 0 keeps the failed attempts on the dead port quick; the tile still shows what the
// scan answer gave and stays clickable.
TEST(DeviceTileDataTest, UnreachableControllerBecomesANotConnectableTile) {
  TSynZebLinkL3 com;
  com.RetryPauseMs = 0;
  DeviceModel model;
  EXPECT_LT(FillDeviceModel(model, Answer(), com, test::DeadPort(), kSimTimeoutMs), 0);
  EXPECT_FALSE(model.Connectable());
  EXPECT_EQ(model.CpuType(), "CPU-K64");
  EXPECT_EQ(model.AddressText(), "127.0.0.1");
  EXPECT_TRUE(model.ClickEnabled());
}

}  // namespace
}  // namespace corvane
