#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FakeDiscoverySockets.h"
#include "IdentAnswerBuilder.h"
#include "discovery/ScanNetwork.h"

namespace corvane {
namespace {

using test::BrokenAnswer;
using test::BuildBrokenAnswer;
using test::BuildIdentAnswer;
using test::FakeDatagram;
using test::FakeDiscoverySockets;
using test::Ip;

const WaitFunction kNoPause = [](int) {};

FakeDatagram From(const char* address, std::vector<std::uint8_t> bytes) {
  return {Ip(address), std::move(bytes)};
}
FakeDatagram Ident(const char* address, const char* cpu) {
  return From(address, BuildIdentAnswer({cpu, "", "", "1.0"}));
}

std::vector<std::string> Found(const std::vector<TDiscoveredPLC>& answers) {
  std::vector<std::string> found;
  for (const TDiscoveredPLC& a : answers) found.push_back(DottedAddress(a.ipAddress) + " " + a.cpuType);
  return found;
}

struct ScanFailureCase {
  const char* operation;
  int nth;
  int code;
};

void PrintTo(const ScanFailureCase& c, std::ostream* os) {
  *os << c.operation << " #" << c.nth;
}

class ScanNetworkFailureTest : public ::testing::TestWithParam<ScanFailureCase> {};

TEST_P(ScanNetworkFailureTest, ReportsTheStepAndReleasesEverything) {
  FakeDiscoverySockets sockets;
  sockets.interfaces = {Ip("10.0.1.1")};
  sockets.FailOn(GetParam().operation, GetParam().nth);
  std::vector<TDiscoveredPLC> answers;

  EXPECT_EQ(ScanNetwork(61682, 500, answers, kNoPause, sockets), GetParam().code);
  EXPECT_EQ(sockets.OpenCount(), 0) << "every socket is closed";
  EXPECT_EQ(sockets.cleanups, sockets.startups) << "the socket library is stopped once it was started";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ScanNetworkFailureTest,
    ::testing::Values(ScanFailureCase{"startup", 1, -1}, ScanFailureCase{"socket", 1, -3},
                      ScanFailureCase{"reuse", 1, -4}, ScanFailureCase{"nonblock", 1, -5},
                      ScanFailureCase{"bind", 1, -6}, ScanFailureCase{"getsockname", 1, -7},
                      ScanFailureCase{"socket", 2, -8}, ScanFailureCase{"broadcast", 1, -9},
                      ScanFailureCase{"reuse", 2, -10}, ScanFailureCase{"bind", 2, -11},
                      ScanFailureCase{"connect", 1, -12}, ScanFailureCase{"send", 1, -13},
                      ScanFailureCase{"recv", 1, -14}, ScanFailureCase{"send", 2, -15},
                      ScanFailureCase{"recv", 2, -16}),
    [](const auto& info) { return std::string(info.param.operation) + std::to_string(info.param.nth); });

TEST(ScanNetworkTest, WrongSocketLibraryVersionIsRefused) {
  FakeDiscoverySockets sockets;
  sockets.interfaces = {Ip("10.0.1.1")};
  sockets.grantedVersion = 0x0101;
  std::vector<TDiscoveredPLC> answers;
  EXPECT_EQ(ScanNetwork(61682, 500, answers, kNoPause, sockets), -2);
  EXPECT_EQ(sockets.calls, (std::vector<std::string>{"startup", "cleanup"}));
}

TEST(ScanNetworkTest, NoInterfaceSendsNothingAndFindsNothing) {
  FakeDiscoverySockets sockets;
  std::vector<TDiscoveredPLC> answers;
  EXPECT_EQ(ScanNetwork(61682, 500, answers, kNoPause, sockets), 0);
  EXPECT_EQ(sockets.calls, (std::vector<std::string>{"startup", "cleanup"}));
}

TEST(ScanNetworkTest, StepsOfOneInterfaceInOrder) {
  FakeDiscoverySockets sockets;
  sockets.interfaces = {Ip("10.0.1.1")};
  std::vector<TDiscoveredPLC> answers;
  const WaitFunction wait = [&](int ms) { sockets.calls.push_back("wait " + std::to_string(ms)); };

  // Only the low 16 bits of the port count.
  EXPECT_EQ(ScanNetwork(61682 + 65536, 300, answers, wait, sockets), 0);
  EXPECT_EQ(sockets.calls, (std::vector<std::string>{"startup",
                                                     "socket",
                                                     "reuse",
                                                     "nonblock",
                                                     "bind 10.0.1.1:0",
                                                     "getsockname",
                                                     "socket",
                                                     "broadcast",
                                                     "reuse",
                                                     "bind 10.0.1.1:50000",
                                                     "connect 255.255.255.255:61682",
                                                     "send 69 (12)",
                                                     "wait 300",
                                                     "recv",
                                                     "send 6E (12)",
                                                     "wait 300",
                                                     "recv",
                                                     "close",
                                                     "close",
                                                     "cleanup"}));
}

TEST(ScanNetworkTest, ThrowsAwayLinkStatusAnswersAndCollectsIdentAnswers) {
  FakeDiscoverySockets sockets;
  sockets.interfaces = {Ip("10.0.1.1")};
  sockets.onRequest = [](std::uint32_t, std::uint8_t function) -> std::vector<FakeDatagram> {
    if (function == 0x69) {
      // Anything waiting after the first request is thrown away, even a well-formed answer.
      return {From("10.0.1.7", test::BuildLinkStatusAnswer()), Ident("10.0.1.8", "STALE")};
    }
    return {Ident("10.0.1.20", "FIRST"),
            From("10.0.1.30", BuildBrokenAnswer(BrokenAnswer::kSixBytes, {})),
            From("10.0.1.31", BuildBrokenAnswer(BrokenAnswer::kWrongStart, {"X", "", "", ""})),
            From("10.0.1.32", BuildBrokenAnswer(BrokenAnswer::kWrongEnd, {"X", "", "", ""})),
            From("10.0.1.33", BuildBrokenAnswer(BrokenAnswer::kTextsOverrun, {"X", "", "", ""})),
            From("10.0.1.34", std::vector<std::uint8_t>(600, 0x68)),
            Ident("10.0.1.10", "LAST")};
  };
  std::vector<TDiscoveredPLC> answers;
  EXPECT_EQ(ScanNetwork(61682, 500, answers, kNoPause, sockets), 2);
  EXPECT_EQ(Found(answers), (std::vector<std::string>{"10.0.1.20 FIRST", "10.0.1.10 LAST"}));
}

TEST(ScanNetworkTest, AnswersArrivingDuringTheFirstWaitAreThrownAway) {
  FakeDiscoverySockets sockets;
  sockets.interfaces = {Ip("10.0.1.1")};
  int waits = 0;
  const WaitFunction wait = [&](int) {
    ++waits;
    sockets.DeliverLate(Ident("10.0.1.40", waits == 1 ? "EARLY" : "INTIME"));
  };
  std::vector<TDiscoveredPLC> answers;
  EXPECT_EQ(ScanNetwork(61682, 500, answers, wait, sockets), 1);
  EXPECT_EQ(Found(answers), (std::vector<std::string>{"10.0.1.40 INTIME"}));
}

TEST(ScanNetworkTest, AllInterfacesShareTheFirstChosenPortAndAControllerOnTwoIsListedTwice) {
  FakeDiscoverySockets sockets;
  sockets.interfaces = {Ip("10.0.1.1"), Ip("10.0.2.1")};
  sockets.onRequest = [](std::uint32_t local, std::uint8_t function) -> std::vector<FakeDatagram> {
    if (function != 0x6E) return {};
    if (local == Ip("10.0.1.1")) return {Ident("10.0.1.50", "BOTH"), Ident("10.0.1.20", "ONE")};
    return {Ident("10.0.2.50", "BOTH")};
  };
  std::vector<TDiscoveredPLC> answers{};
  answers.push_back({});  // the list is appended to, not replaced
  EXPECT_EQ(ScanNetwork(61682, 500, answers, kNoPause, sockets), 3);
  EXPECT_EQ(Found(answers),
            (std::vector<std::string>{"0.0.0.0 ", "10.0.1.50 BOTH", "10.0.1.20 ONE", "10.0.2.50 BOTH"}));

  std::vector<std::string> binds;
  std::copy_if(sockets.calls.begin(), sockets.calls.end(), std::back_inserter(binds),
               [](const std::string& call) { return call.rfind("bind", 0) == 0 || call == "getsockname"; });
  EXPECT_EQ(binds, (std::vector<std::string>{"bind 10.0.1.1:0", "getsockname", "bind 10.0.1.1:50000",
                                             "bind 10.0.2.1:50000", "bind 10.0.2.1:50000"}));
}

TEST(ScanNetworkTest, AFailureOnALaterInterfaceStillReleasesEverything) {
  FakeDiscoverySockets sockets;
  sockets.interfaces = {Ip("10.0.1.1"), Ip("10.0.2.1")};
  sockets.FailOn("bind", 3);  // the second interface's receive socket
  std::vector<TDiscoveredPLC> answers;
  EXPECT_EQ(ScanNetwork(61682, 500, answers, kNoPause, sockets), -6);
  EXPECT_EQ(sockets.OpenCount(), 0);
  EXPECT_EQ(sockets.cleanups, 1);
}

TEST(ScanNetworkTest, ASenderThatNeverStopsCannotHoldTheScan) {
  FakeDiscoverySockets sockets;
  sockets.interfaces = {Ip("10.0.1.1")};
  // Far more identification answers than one read phase takes, arriving as fast as they are read.
  sockets.flood = Ident("10.0.1.66", "FLOOD");
  sockets.floodCount = 5 * kMaxDatagramsPerRead;
  std::vector<TDiscoveredPLC> answers;

  // The draining after the first request stops after its share, and so does the collecting.
  EXPECT_EQ(ScanNetwork(61682, 500, answers, kNoPause, sockets), static_cast<int>(kMaxDatagramsPerRead));
  EXPECT_EQ(answers.size(), kMaxDatagramsPerRead);
  EXPECT_EQ(std::count(sockets.calls.begin(), sockets.calls.end(), "recv"),
            static_cast<std::ptrdiff_t>(2 * kMaxDatagramsPerRead));
  EXPECT_EQ(sockets.OpenCount(), 0);
}

TEST(ScanNetworkTest, ScansAtMostThirtyTwoInterfaces) {
  FakeDiscoverySockets sockets;
  for (int i = 0; i < 40; ++i) sockets.interfaces.push_back(Ip(("10.1." + std::to_string(i) + ".1").c_str()));
  std::vector<TDiscoveredPLC> answers;
  EXPECT_EQ(ScanNetwork(61682, 500, answers, kNoPause, sockets), 0);
  EXPECT_EQ(std::count(sockets.calls.begin(), sockets.calls.end(), "send 6E (12)"), 32);
}

}  // namespace
}  // namespace corvane
