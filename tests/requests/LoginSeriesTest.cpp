// LoginToPlc's granted flag and CheckProgramFileSeries' extension rule.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ReplyRelay.h"
#include "RequestSim.h"
#include "discovery/ControllerRequests.h"

namespace corvane {
namespace {

using test::kLoopback;
using test::kSimTimeoutMs;

// Counts the login requests (service 44) the simulator received with the given sub-command, so a
// test can tell whether a login step reached the wire.
int LoginSubCommands(const test::SimController& sim, int sub) {
  int n = 0;
  for (const auto& r : sim.sim->Requests())
    if (r.service == 44 && r.subCommand == sub) ++n;
  return n;
}

TEST(LoginTest, OpenControllerNeedsNoLogin) {
  auto sim = test::StartExample("series-k.json");
  ASSERT_TRUE(sim.sim);
  TSynZebLinkL3 com;
  bool granted = false;
  // An open controller is granted with empty credentials, and no sub-command 2 request is sent at
  // all.
  ASSERT_EQ(LoginToPlc(com, kLoopback, sim.port, kSimTimeoutMs, "", "", granted), kRequestOk);
  EXPECT_TRUE(granted);
  EXPECT_EQ(LoginSubCommands(sim, 2), 0);
}

TEST(LoginTest, GrantedLoginOpensTheProtectedController) {
  auto sim = test::StartExample("series-l-password.json");
  ASSERT_TRUE(sim.sim);
  TSynZebLinkL3 com;
  TPlcInfoStruct info;
  // Before login the protected controller refuses the information read; after a granted login the
  // same channel object reads the program name.
  ASSERT_EQ(ReadPlcInfo(com, kLoopback, sim.port, kSimTimeoutMs, info), kRequestAccessDenied);
  bool granted = false;
  ASSERT_EQ(LoginToPlc(com, kLoopback, sim.port, kSimTimeoutMs, "service", "orvex", granted), kRequestOk);
  EXPECT_TRUE(granted);
  ASSERT_EQ(ReadPlcInfo(com, kLoopback, sim.port, kSimTimeoutMs, info), kRequestOk);
  EXPECT_EQ(info.programName, "PACKLINE3");
}

TEST(LoginTest, WrongPasswordIsALoginThatRanButWasRefused) {
  auto sim = test::StartExample("series-l-password.json");
  ASSERT_TRUE(sim.sim);
  TSynZebLinkL3 com;
  // granted starts true so the test proves LoginToPlc clears it on a refusal.
  bool granted = true;
  // A refused password still returns kRequestOk: the exchange ran, and the refusal shows only in
  // granted.
  ASSERT_EQ(LoginToPlc(com, kLoopback, sim.port, kSimTimeoutMs, "service", "wrong", granted), kRequestOk);
  EXPECT_FALSE(granted);
  TPlcInfoStruct info;
  EXPECT_EQ(ReadPlcInfo(com, kLoopback, sim.port, kSimTimeoutMs, info), kRequestAccessDenied);
}

TEST(LoginTest, LostLoginInformationCountsAsRefused) {
  auto sim = test::StartExample("series-l-password.json");
  ASSERT_TRUE(sim.sim);
  TSynZebLinkL3 com;
  test::MakeQuick(com);
  // Open first, then let every reply go missing: the login information arrives no more.
  ASSERT_EQ(OpenPlcChannel(com, kLoopback, sim.port, kSimTimeoutMs), 0);
  // dropEveryNth = 1 drops every reply; with the 50 ms timeout LoginToPlc reports
  // kLoginStateRefused and clears granted.
  sim.plc().UpdateFaults([](plcsim::Faults& f) { f.dropEveryNth = 1; });
  bool granted = true;
  EXPECT_EQ(LoginToPlc(com, kLoopback, sim.port, 50, "service", "orvex", granted), kLoginStateRefused);
  EXPECT_FALSE(granted);
}

TEST(LoginTest, UnusableLoginAnswerIsAFailedExchange) {
  auto sim = test::StartExample("series-l-password.json");
  ASSERT_TRUE(sim.sim);
  // The login information (first 26-byte reply) passes; every later login reply arrives empty.
  int loginReplies = 0;
  // clear() empties the reply's data; the relay then rebuilds the frame with no data, so the
  // answer to the login itself reaches the client as an empty frame.
  test::ReplyRelay relay(sim.port, [&](std::vector<uint8_t>& data) {
    if (data.size() == 26 && ++loginReplies > 1) data.clear();
  });
  ASSERT_TRUE(relay.ok());
  TSynZebLinkL3 com;
  bool granted = true;
  EXPECT_EQ(LoginToPlc(com, kLoopback, relay.Port(), kSimTimeoutMs, "service", "orvex", granted),
            kLoginExchangeFailed);
  EXPECT_FALSE(granted);
}

// One program file name and whether CheckProgramFileSeries should report it as matching the
// series-k controller.
struct SeriesCase {
  const char* file;
  bool matches;
};

// Test names and failure messages show the case by its name.
void PrintTo(const SeriesCase& c, std::ostream* os) {
  *os << c.file;
}

class SeriesTest : public testing::TestWithParam<SeriesCase> {};

TEST_P(SeriesTest, ComparesTheExtensionExactly) {
  auto sim = test::StartExample("series-k.json");
  ASSERT_TRUE(sim.sim);
  TSynZebLinkL3 com;
  // matches starts at the opposite of the expected value, so the test fails unless
  // CheckProgramFileSeries actually writes the flag.
  bool matches = !GetParam().matches;
  ASSERT_EQ(CheckProgramFileSeries(com, kLoopback, sim.port, kSimTimeoutMs, GetParam().file, matches),
            kRequestOk);
  EXPECT_EQ(matches, GetParam().matches) << GetParam().file;
}

// The cases show the rule: the name must end in ".70K" exactly, so lower case "k", another letter,
// a trailing ".bak" or the extension on a directory do not match, while a path prefix or a bare
// ".70K" does.
INSTANTIATE_TEST_SUITE_P(
    Files, SeriesTest,
    testing::Values(SeriesCase{"PUMPSTATION.70K", true}, SeriesCase{"/tmp/x/P.70K", true},
                    SeriesCase{"PUMPSTATION.70k", false}, SeriesCase{"PUMPSTATION.70L", false},
                    SeriesCase{"PUMPSTATION.70K.bak", false}, SeriesCase{"dir.70K/PROG", false},
                    SeriesCase{"PROG", false}, SeriesCase{".70K", true}));

// The extension is ".70" followed by the given series letter.
TEST(SeriesTest, ProgramFileExtensionFollowsTheLetter) {
  EXPECT_EQ(ProgramFileExtension('K'), ".70K");
  EXPECT_EQ(ProgramFileExtension('A'), ".70A");
}

}  // namespace
}  // namespace corvane
