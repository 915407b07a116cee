// The protocol stack against the controller simulator over loopback.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "SimSupport.h"
#include "protocol/ErrorCodes.h"
#include "protocol/SynZebLinkL3.h"

namespace corvane {
namespace {

using test::CountRequests;
using test::StartExampleSimulator;

TEST(ProtocolSimTest, IdentifiesASeriesKControllerWithAProgram) {
  // The example configuration describes a K-series controller with a program loaded.
  auto sim = StartExampleSimulator("series-k.json");
  ASSERT_TRUE(sim);
  TSynZebLinkL3 com;
  // OpenChannel returns 0 when the channel opens. Identify must then succeed before the series and
  // program header are readable.
  ASSERT_EQ(com.OpenChannel("E", test::LoopbackParams(sim->Port(0))), 0);
  ASSERT_TRUE(com.Identify(255));
  EXPECT_EQ(com.SeriesLetter(), 'K');
  EXPECT_TRUE(com.IsExtendedSeries());
  // The maximum program size the client reports for this controller must be 0x30000.
  EXPECT_EQ(com.MaxProgramSize(), 0x30000u);
  EXPECT_EQ(com.HeaderValid, 1);
  EXPECT_EQ(com.ProgramHeader.Word(12) & 0xF000, 0);  // run-time bits never kept

  IdentTexts texts;
  ASSERT_TRUE(com.ReadIdentTexts(texts));
  EXPECT_EQ(texts.Text(3), "6.4");
  uint8_t info[kProgramInfoLength];
  ASSERT_TRUE(com.ReadProgramInfo(info));
  EXPECT_FALSE(DecodeProgramInfo(info).name.empty());

  const auto& config = sim->controller(0).config();
  // Extended series other than C and G carry the register area in kB: the client scales it.
  EXPECT_EQ(com.MemorySizes.RegisterAreaSize(), config.registerBytes);
  EXPECT_EQ(com.MemorySizes.DataboxSize(), config.databoxBytes);
  uint32_t remanent = 0;
  ASSERT_TRUE(com.ReadRemanentSize(remanent));
  ASSERT_TRUE(config.program && config.program->generated);
  // The remanent size must equal what the simulator generated for its program.
  EXPECT_EQ(remanent, config.program->generated->remanentSize);
  EXPECT_EQ(com.ProgramSize(), sim->controller(0).ProgramSize());
}

// Without a program, both reads that depend on it fail, and each leaves its own layer-2 code.
TEST(ProtocolSimTest, ControllerWithoutProgram) {
  auto sim = StartExampleSimulator("series-a-noprog.json");
  ASSERT_TRUE(sim);
  TSynZebLinkL3 com;
  ASSERT_EQ(com.OpenChannel("E", test::LoopbackParams(sim->Port(0))), 0);
  ASSERT_TRUE(com.Identify(255));
  EXPECT_EQ(com.SeriesLetter(), 'A');
  EXPECT_EQ(com.HeaderValid, 0);
  uint8_t info[kProgramInfoLength];
  EXPECT_FALSE(com.ReadProgramInfo(info));
  EXPECT_EQ(com.Layer2Error, err::NoProgram);
  uint32_t size = 0;
  EXPECT_FALSE(com.ReadRemanentSize(size));
  EXPECT_EQ(com.Layer2Error, err::DataDescriptorFailed);
}

TEST(ProtocolSimTest, StaleSequenceFailsEveryTry) {
  auto sim = StartExampleSimulator("series-k.json");
  ASSERT_TRUE(sim);
  TSynZebLinkL3 com;
  // The third argument is the retry count, so one try plus three retries gives the four requests
  // expected below.
  ASSERT_EQ(com.OpenChannel("E", test::LoopbackParams(sim->Port(0), 200, 3)), 0);
  sim->controller(0).UpdateFaults([](plcsim::Faults& f) { f.staleSequence = true; });
  sim->ClearRequests();
  uint16_t word = 0;
  // One failed read leaves a code at each of the three layers.
  EXPECT_FALSE(com.ReadStatusWord(word));
  EXPECT_EQ(com.LastError, err::IpReplyFailed);
  EXPECT_EQ(com.Layer2Error, err::L2StatusWordFailed);
  EXPECT_EQ(com.Layer1Error, err::StatusWordFailed);
  EXPECT_EQ(CountRequests(*sim, 10), 4);  // 1 + Retries
}

// Every second reply is dropped, yet each of the six reads must succeed, because a dropped reply
// is sent again.
TEST(ProtocolSimTest, DroppedRepliesAreRepeated) {
  auto sim = StartExampleSimulator("series-k.json");
  ASSERT_TRUE(sim);
  TSynZebLinkL3 com;
  ASSERT_EQ(com.OpenChannel("E", test::LoopbackParams(sim->Port(0), 100, 3)), 0);
  sim->controller(0).UpdateFaults([](plcsim::Faults& f) { f.dropEveryNth = 2; });
  uint16_t word = 0;
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(com.ReadStatusWord(word)) << i;
}

// Although three retries are allowed, a refusal of access ends the read after one request.
TEST(ProtocolSimTest, AccessRefusalEndsAfterOneTryAndKeepsOldCodes) {
  auto sim = StartExampleSimulator("series-k.json");
  ASSERT_TRUE(sim);
  TSynZebLinkL3 com;
  ASSERT_EQ(com.OpenChannel("E", test::LoopbackParams(sim->Port(0), 200, 3)), 0);
  ASSERT_TRUE(com.Identify(255));
  sim->controller(0).UpdateFaults([](plcsim::Faults& f) { f.refuseAccess = true; });
  sim->ClearRequests();
  uint8_t buffer[16];
  EXPECT_FALSE(com.ReadMemory(0x100000, 16, buffer));
  EXPECT_EQ(com.LastError, err::AccessRefused);
  EXPECT_EQ(com.Layer1Error, err::MemoryReadFailed);
  EXPECT_EQ(CountRequests(*sim, 2), 1);

  // A later success leaves the codes of the failure readable.
  sim->controller(0).UpdateFaults([](plcsim::Faults& f) { f.refuseAccess = false; });
  // A later successful read does not clear the codes left by the refusal.
  EXPECT_TRUE(com.ReadMemory(0x100000, 16, buffer));
  EXPECT_EQ(com.LastError, err::AccessRefused);
  EXPECT_EQ(com.Layer1Error, err::MemoryReadFailed);
}

TEST(ProtocolSimTest, IdentityCrcFailureIsTriedSixTimes) {
  auto sim = StartExampleSimulator("series-k.json");
  ASSERT_TRUE(sim);
  TSynZebLinkL3 com;
  // A short pause keeps the six identification tries quick.
  com.IdentifyRetryPauseMs = 10;
  ASSERT_EQ(com.OpenChannel("E", test::LoopbackParams(sim->Port(0))), 0);
  sim->controller(0).UpdateFaults([](plcsim::Faults& f) { f.corruptIdentityCrc = true; });
  sim->ClearRequests();
  EXPECT_FALSE(com.Identify(255));
  EXPECT_EQ(com.Layer1Error, err::IdentifyFailed);
  // Six identify requests are expected, however many retries the channel allows.
  EXPECT_EQ(CountRequests(*sim, 1), 6);
}

// Two client objects talk to the same controller. The first to identify becomes the owner, and the
// second identifies through it.
TEST(ProtocolSimTest, OwnerListHandsIdentificationOver) {
  auto sim = StartExampleSimulator("series-k.json");
  ASSERT_TRUE(sim);
  auto first = std::make_unique<TSynZebLinkL3>();
  TSynZebLinkL3 second;
  ASSERT_EQ(first->OpenChannel("E", test::LoopbackParams(sim->Port(0))), 0);
  ASSERT_EQ(second.OpenChannel("E", test::LoopbackParams(sim->Port(0))), 0);
  ASSERT_TRUE(first->Identify(255));
  sim->ClearRequests();
  // The second object asks the owner, which identifies again; the owner's socket does the talking.
  ASSERT_TRUE(second.Identify(255));
  EXPECT_EQ(second.SeriesLetter(), 'K');
  EXPECT_EQ(second.HeaderValid, 1);
  const auto requests = sim->Requests();
  ASSERT_FALSE(requests.empty());
  // Every request must come from the first object's local port, which shows that the owner's
  // socket did the talking.
  for (const auto& r : requests) EXPECT_EQ(r.peer, "127.0.0.1:" + std::to_string(first->LocalPort));

  first.reset();  // its element goes; the second object becomes the owner
  sim->ClearRequests();
  ASSERT_TRUE(second.Identify(255));
  // After the owner is gone, the second object identifies on its own with a single request.
  EXPECT_EQ(CountRequests(*sim, 1), 1);
  EXPECT_EQ(sim->Requests().front().peer, "127.0.0.1:" + std::to_string(second.LocalPort));
}

// Two controllers of different series: a K with a program and an A without one.
void SeriesKAndSeriesA(plcsim::SimulatorConfig& config) {
  std::string error;
  // Each example file holds one controller; the first controller of each is appended, so the K
  // gets index 0 and the A gets index 1.
  for (const char* example : {"series-k.json", "series-a-noprog.json"}) {
    plcsim::SimulatorConfig one;
    // ASSERT inside a void helper only returns from the helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(plcsim::ReadConfigFile(test::ExamplePath(example), one, error)) << error;
    config.controllers.push_back(one.controllers.at(0));
  }
}

TEST(ProtocolSimTest, AnOwnerThatTurnsToAnotherControllerNoLongerIdentifiesTheFirst) {
  // The window's object reads one tile, then another; a fleet job for the first must still get the
  // first's memory map, not the second's.
  plcsim::SimulatorConfig config;
  ASSERT_NO_FATAL_FAILURE(SeriesKAndSeriesA(config));
  auto sim = test::StartSimulator(config);
  ASSERT_TRUE(sim);
  TSynZebLinkL3 window;
  ASSERT_EQ(window.OpenChannel("E", test::LoopbackParams(sim->Port(0))), 0);
  ASSERT_TRUE(window.Identify(255));
  // Reopening the same object on the second port turns it to the A controller; the next check
  // confirms that.
  ASSERT_EQ(window.OpenChannel("E", test::LoopbackParams(sim->Port(1))), 0);
  ASSERT_TRUE(window.Identify(255));
  EXPECT_EQ(window.SeriesLetter(), 'A');

  TSynZebLinkL3 job;
  // A fresh object for the first controller must get the K identity and header, not the A state
  // the window last held.
  ASSERT_EQ(job.OpenChannel("E", test::LoopbackParams(sim->Port(0))), 0);
  ASSERT_TRUE(job.Identify(255));
  EXPECT_EQ(job.SeriesLetter(), 'K');
  EXPECT_EQ(job.HeaderValid, 1);
  // The window comes back to the first controller: the job owns it now and identifies for it.
  ASSERT_EQ(window.OpenChannel("E", test::LoopbackParams(sim->Port(0))), 0);
  ASSERT_TRUE(window.Identify(255));
  EXPECT_EQ(window.SeriesLetter(), 'K');
}

TEST(ProtocolSimTest, LeadingZerosDoNotMakeTwoControllersShareAnOwner) {
  // 127.0.0.010 is the controller at 127.0.0.10; read as octal it would name the one at 127.0.0.8.
  plcsim::SimulatorConfig config;
  ASSERT_NO_FATAL_FAILURE(SeriesKAndSeriesA(config));
  std::string error;
  // Each controller is bound to its own loopback address, so the two differ only in the address.
  config.controllers[0].bindAddress = "127.0.0.8";
  config.controllers[1].bindAddress = "127.0.0.10";
  // Port 0 for both lets the system choose their ports.
  for (auto& controller : config.controllers) controller.port = 0;
  // Built and started directly, because the addresses changed here must take effect.
  auto sim = plcsim::Simulator::FromConfig(config, error);
  ASSERT_TRUE(sim && sim->Start(error)) << error;

  TSynZebLinkL3 first;
  TSynZebLinkL3 second;
  ConnectParams p = test::LoopbackParams(sim->Port(0));
  p.address = "127.0.0.8";
  ASSERT_EQ(first.OpenChannel("E", p), 0);
  p = test::LoopbackParams(sim->Port(1));
  // The address is written with a leading zero; it must still reach the controller bound to
  // 127.0.0.10.
  p.address = "127.0.0.010";
  ASSERT_EQ(second.OpenChannel("E", p), 0);
  ASSERT_TRUE(first.Identify(255));
  EXPECT_EQ(first.SeriesLetter(), 'K');
  ASSERT_TRUE(second.Identify(255));
  EXPECT_EQ(second.SeriesLetter(), 'A');
  // HeaderValid 0 shows that the A without a program answered, not the K.
  EXPECT_EQ(second.HeaderValid, 0);
}

TEST(ProtocolSimTest, LoginRefusedAndGranted) {
  auto sim = StartExampleSimulator("series-l-password.json");
  ASSERT_TRUE(sim);
  const auto& config = sim->controller(0).config();
  TSynZebLinkL3 com;
  ASSERT_EQ(com.OpenChannel("E", test::LoopbackParams(sim->Port(0))), 0);
  // Before login this controller refuses identification.
  EXPECT_FALSE(com.Identify(255));
  EXPECT_EQ(com.LastError, err::AccessRefused);

  LoginInfo info;
  ASSERT_TRUE(com.ReadLoginInfo(info));
  EXPECT_NE(info.loginRequired, 0u);
  EXPECT_GT(std::strlen(info.challenge), 0u);
  uint8_t result = 0;
  // Cleared so that the next check sees the refusal of the wrong password, not the earlier refusal
  // of identification.
  com.LastError = 0;
  EXPECT_FALSE(com.SendLogin(config.user, "wrong password", info.challenge, result));
  EXPECT_EQ(com.LastError, err::AccessRefused);

  // A fresh challenge is read before the correct login, instead of reusing the one from the failed
  // attempt.
  ASSERT_TRUE(com.ReadLoginInfo(info));
  ASSERT_TRUE(com.SendLogin(config.user, config.password, info.challenge, result));
  EXPECT_TRUE(com.Identify(255));
  EXPECT_EQ(com.SeriesLetter(), 'L');
  // The password never travels: only its digest with the challenge.
  for (const auto& r : sim->Requests()) {
    const std::string data(r.data.begin(), r.data.end());
    // Every request the simulator saw is searched as raw bytes for the password text.
    EXPECT_EQ(data.find(config.password), std::string::npos);
  }
}

TEST(ProtocolSimTest, ClockBytesAndCommands) {
  auto sim = StartExampleSimulator("series-k.json");
  ASSERT_TRUE(sim);
  TSynZebLinkL3 com;
  ASSERT_EQ(com.OpenChannel("E", test::LoopbackParams(sim->Port(0))), 0);
  sim->ClearRequests();
  // Exactly one request is expected, carrying 2022 as 0x16 (22), then 5, 1, 13 as 0x0D, 5, 9 and
  // 7.
  ASSERT_TRUE(com.SetClock(2022, 5, 1, 13, 5, 9, 7));  // Sunday
  const auto requests = sim->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].data, (std::vector<uint8_t>{0x16, 0x05, 0x01, 0x0D, 0x05, 0x09, 0x07}));
  // Only the last two digits of the year are sent, so only they are checked.
  EXPECT_EQ(sim->controller(0).Clock().year % 100, 22);

  ClockSent sent;
  ASSERT_TRUE(com.SetClockFromPc(&sent));
  // The clock sent comes from the PC's current time, so only a lower bound on the year is checked.
  EXPECT_GE(sent.year, 2024u);

  ASSERT_TRUE(com.SendCommand(kCommandHalt));
  uint16_t word = 0;
  ASSERT_TRUE(com.ReadStatusWord(word));
  // After halt the status word must have 0x80 clear and 0x40 set, and after the cold restart 0x80
  // must be set again. The commands are checked by their effect, not only by their return.
  EXPECT_EQ(word & 0x80, 0);
  EXPECT_NE(word & 0x40, 0);
  ASSERT_TRUE(com.SendCommand(kCommandColdRestart));
  ASSERT_TRUE(com.ReadStatusWord(word));
  EXPECT_NE(word & 0x80, 0);
  // The simulator records the commands in the order they were received.
  EXPECT_EQ(sim->controller(0).Commands(), (std::vector<uint16_t>{kCommandHalt, kCommandColdRestart}));
  EXPECT_TRUE(com.Ping());
}

TEST(ProtocolSimTest, LongDataDescriptorIsReadInTwoRequests) {
  auto sim = StartExampleSimulator("series-k.json", [](plcsim::ControllerConfig& c) {
    // A descriptor of 240 bytes is too long for one request.
    if (c.program && c.program->generated) c.program->generated->descriptorLength = 240;
  });
  ASSERT_TRUE(sim);
  TSynZebLinkL3 com;
  ASSERT_EQ(com.OpenChannel("E", test::LoopbackParams(sim->Port(0))), 0);
  ASSERT_TRUE(com.Identify(255));
  sim->ClearRequests();
  uint8_t descriptor[256];
  uint32_t length = 0;
  ASSERT_TRUE(com.ReadDataDescriptor(descriptor, length));
  EXPECT_EQ(length, 240u);
  const auto requests = sim->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The first byte of each request asks for 235 and then 5 bytes, which make up the 240.
  EXPECT_EQ(requests[0].data[0], 235);
  EXPECT_EQ(requests[1].data[0], 5);
}

TEST(ProtocolSimTest, EepromSwitchBothWays) {
  auto sim = StartExampleSimulator("series-k.json");
  ASSERT_TRUE(sim);
  TSynZebLinkL3 com;
  // A short settle time keeps the three switches quick.
  com.EepromSettleMs = 20;
  ASSERT_EQ(com.OpenChannel("E", test::LoopbackParams(sim->Port(0))), 0);
  ASSERT_TRUE(com.Identify(255));
  // On, off, on: both directions are tested, and then the switch is turned on again from off.
  for (bool on : {true, false, true}) {
    const auto before = sim->controller(0).ConfigBlock();
    ASSERT_TRUE(com.SetEepromEnabled(on)) << on;
    EXPECT_EQ(sim->controller(0).EepromEnabled(), on);
    const auto after = sim->controller(0).ConfigBlock();
    const int at = FindEepromSwitch(after.data(), after.size());
    ASSERT_GT(at, 0);
    // The switch byte is expected to read 0x89 when on and 0x7F when off.
    EXPECT_EQ(after[at], on ? 0x89 : 0x7F);
    // The checksum word moved by exactly the change of the switch byte.
    const std::size_t p = (after[0] << 8) | after[1];
    const uint16_t oldSum = static_cast<uint16_t>((before[p] << 8) | before[p + 1]);
    const uint16_t newSum = static_cast<uint16_t>((after[p] << 8) | after[p + 1]);
    // The difference is taken modulo 65536: going from 0x7F to 0x89 must raise the sum by 10, and
    // going back must lower it by 10.
    EXPECT_EQ(static_cast<uint16_t>(newSum - oldSum), static_cast<uint16_t>(after[at] - before[at])) << on;
  }
}

TEST(ProtocolSimTest, EepromSwitchNeedsAnExtendedSeries) {
  auto sim = StartExampleSimulator("series-a-noprog.json");
  ASSERT_TRUE(sim);
  TSynZebLinkL3 com;
  ASSERT_EQ(com.OpenChannel("E", test::LoopbackParams(sim->Port(0))), 0);
  ASSERT_TRUE(com.Identify(255));
  sim->ClearRequests();
  // On a series without the extended features, the switch is refused before any request is sent.
  EXPECT_FALSE(com.SetEepromEnabled(true));
  EXPECT_TRUE(sim->Requests().empty());
}

}  // namespace
}  // namespace corvane
