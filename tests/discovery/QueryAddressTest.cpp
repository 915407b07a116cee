#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeDiscoverySockets.h"
#include "IdentAnswerBuilder.h"
#include "UdpResponder.h"
#include "discovery/DeviceDiscovery.h"
#include "discovery/QueryAddress.h"

namespace corvane {
namespace {

using test::BuildIdentAnswer;
using test::FakeDatagram;
using test::FakeDiscoverySockets;
using test::Ip;

const WaitFunction kNoWait = [](int) {};
const test::IdentTexts kTexts{"ORX-70", "serial", "ID3", "2.14"};

struct FailureCase {
  const char* name;
  const char* operation;  // nullptr: no injected failure
  int nth;
  bool answerLink;
  std::vector<std::uint8_t> identAnswer;  // empty: none
  const char* address;
  int code;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class QueryAddressFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(QueryAddressFailureTest, ReportsTheStepAndReleasesEverything) {
  const FailureCase& c = GetParam();
  FakeDiscoverySockets sockets;
  if (c.operation != nullptr) sockets.FailOn(c.operation, c.nth);
  sockets.onRequest = [&](std::uint32_t, std::uint8_t function) -> std::vector<FakeDatagram> {
    if (function == 0x69 && c.answerLink) return {{Ip("10.0.0.1"), test::BuildLinkStatusAnswer()}};
    if (function == 0x6E && !c.identAnswer.empty()) return {{Ip("10.0.0.1"), c.identAnswer}};
    return {};
  };
  TDiscoveredPLC answer;
  answer.cpuType = "untouched";

  EXPECT_EQ(QueryAddress(c.address, 61682, answer, 500, kNoWait, sockets), c.code);
  EXPECT_EQ(answer.cpuType, "untouched");
  EXPECT_EQ(sockets.OpenCount(), 0);
  EXPECT_EQ(sockets.cleanups, sockets.startups);
}

const std::vector<std::uint8_t> kGood = BuildIdentAnswer(kTexts);

INSTANTIATE_TEST_SUITE_P(
    Steps, QueryAddressFailureTest,
    ::testing::Values(FailureCase{"StartupFailed", "startup", 1, true, kGood, "10.0.0.1", -1},
                      FailureCase{"SocketFailed", "socket", 1, true, kGood, "10.0.0.1", -3},
                      FailureCase{"ReuseFailed", "reuse", 1, true, kGood, "10.0.0.1", -4},
                      FailureCase{"NonBlockingFailed", "nonblock", 1, true, kGood, "10.0.0.1", -5},
                      FailureCase{"ConnectFailed", "connect", 1, true, kGood, "10.0.0.1", -8},
                      FailureCase{"AddressWithLetters", nullptr, 0, true, kGood, "10.0.0.x", -8},
                      FailureCase{"AllOnesAddress", nullptr, 0, true, kGood, "255.255.255.255", -8},
                      FailureCase{"FirstSendFailed", "send", 1, true, kGood, "10.0.0.1", -9},
                      FailureCase{"FirstReceiveFailed", "recv", 1, true, kGood, "10.0.0.1", -10},
                      FailureCase{"NoFirstAnswer", nullptr, 0, false, kGood, "10.0.0.1", -10},
                      FailureCase{"SecondSendFailed", "send", 2, true, kGood, "10.0.0.1", -11},
                      FailureCase{"SecondReceiveFailed", "recv", 2, true, kGood, "10.0.0.1", -12},
                      FailureCase{"NoSecondAnswer", nullptr, 0, true, {}, "10.0.0.1", -12},
                      FailureCase{"BrokenAnswer", nullptr, 0, true,
                                  test::BuildBrokenAnswer(test::BrokenAnswer::kWrongEnd, kTexts), "10.0.0.1",
                                  -13},
                      FailureCase{"OversizedAnswer", nullptr, 0, true, std::vector<std::uint8_t>(600, 0x68),
                                  "10.0.0.1", -13}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QueryAddressTest, WrongSocketLibraryVersionIsRefused) {
  FakeDiscoverySockets sockets;
  sockets.grantedVersion = 0x0101;
  TDiscoveredPLC answer;
  EXPECT_EQ(QueryAddress("10.0.0.1", 61682, answer, 500, kNoWait, sockets), -2);
  EXPECT_EQ(sockets.cleanups, 1);
}

TEST(QueryAddressTest, StepsInOrderWithoutBind) {
  FakeDiscoverySockets sockets;
  sockets.onRequest = [](std::uint32_t, std::uint8_t function) -> std::vector<FakeDatagram> {
    if (function == 0x69) return {{Ip("10.0.0.1"), test::BuildLinkStatusAnswer()}};
    return {{Ip("10.0.0.2"), kGood}};
  };
  TDiscoveredPLC answer;

  EXPECT_EQ(QueryAddress("10.0.0.1", 61682 + 65536, answer, 250, {}, sockets), 1);
  EXPECT_EQ(sockets.calls,
            (std::vector<std::string>{"startup", "socket", "reuse", "nonblock", "connect 10.0.0.1:61682",
                                      "send 69 (12)", "poll 250", "recv", "send 6E (12)", "poll 250", "recv",
                                      "close", "cleanup"}));
  EXPECT_EQ(DottedAddress(answer.ipAddress), "10.0.0.2") << "the sender of the identification answer";
  EXPECT_EQ(answer.cpuType, "ORX-70");
}

struct QueryWaitCase {
  const char* name;
  const char* address;
  std::vector<std::uint32_t> localBroadcasts;
  bool answers;
  int waitedMs;  // over both requests: spent by the wait function or on the socket with nothing to read
  int code;
};

void PrintTo(const QueryWaitCase& c, std::ostream* os) {
  *os << c.name;
}

class QueryAddressWaitTest : public ::testing::TestWithParam<QueryWaitCase> {};

// An address that only one controller can answer ends each wait when the answer is there; one that
// several may answer keeps the whole time-out, so that the result does not depend on who was first.
TEST_P(QueryAddressWaitTest, WaitsOnlyAsLongAsAnswersCanStillCome) {
  const QueryWaitCase& c = GetParam();
  FakeDiscoverySockets sockets;
  sockets.broadcasts = c.localBroadcasts;
  sockets.onRequest = [&](std::uint32_t, std::uint8_t function) -> std::vector<FakeDatagram> {
    if (!c.answers) return {};
    if (function == 0x69) return {{Ip("10.0.0.1"), test::BuildLinkStatusAnswer()}};
    return {{Ip("10.0.0.1"), kGood}};
  };
  int waited = 0;
  const WaitFunction wait = [&](int ms) { waited += ms; };
  TDiscoveredPLC answer;

  EXPECT_EQ(QueryAddress(c.address, 61682, answer, 250, wait, sockets), c.code);
  EXPECT_EQ(waited + sockets.polledMs, c.waitedMs);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, QueryAddressWaitTest,
    ::testing::Values(QueryWaitCase{"UnicastAnswered", "10.0.0.1", {}, true, 0, 1},
                      // The link-status request is sent again three times, each with its time-out.
                      QueryWaitCase{"UnicastSilent", "10.0.0.1", {}, false, 4 * 250, -10},
                      QueryWaitCase{"LocalSubnetBroadcast", "10.0.0.127", {Ip("10.0.0.127")}, true, 500, 1},
                      QueryWaitCase{"BroadcastOfAWiderNetwork", "10.9.0.255", {}, true, 500, 1},
                      QueryWaitCase{"Multicast", "239.1.2.3", {}, true, 500, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A request whose answer is lost is sent again, as the connection object repeats its requests, and
// the caller learns how often; a late answer to the link-status request is not taken for the
// identification answer.
TEST(QueryAddressTest, ARequestWithoutAnswerIsSentAgain) {
  struct Case {
    const char* what;
    int linkLost;   // link-status requests whose answer is lost
    int identLost;  // identification requests whose answer is lost
    bool lateLinkAnswer;
    int code;
    int repeated;
  };
  const std::vector<Case> cases = {
      {"nothing lost", 0, 0, false, 1, 0},
      {"one link-status answer lost", 1, 0, false, 1, 1},
      {"two identification answers lost", 0, 2, false, 1, 2},
      {"a late link-status answer", 1, 0, true, 1, 1},
      {"every link-status answer lost", 4, 0, false, -10, 3},
      {"every identification answer lost", 0, 4, false, -12, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDiscoverySockets sockets;
    int links = 0, idents = 0;
    sockets.onRequest = [&](std::uint32_t, std::uint8_t function) -> std::vector<FakeDatagram> {
      if (function == 0x69) {
        if (++links <= c.linkLost) return {};
        return {{Ip("10.0.0.1"), test::BuildLinkStatusAnswer()}};
      }
      std::vector<FakeDatagram> answers;
      // The first link-status request's answer, arriving only now.
      if (c.lateLinkAnswer && idents == 0) answers.push_back({Ip("10.0.0.1"), test::BuildLinkStatusAnswer()});
      if (++idents > c.identLost) answers.push_back({Ip("10.0.0.1"), kGood});
      return answers;
    };
    TDiscoveredPLC answer;
    int repeated = -1;
    EXPECT_EQ(QueryAddress("10.0.0.1", 61682, answer, 250, kNoWait, sockets, &repeated), c.code);
    EXPECT_EQ(repeated, c.repeated);
    if (c.code == 1) {
      EXPECT_EQ(answer.cpuType, "ORX-70");
    }
    EXPECT_EQ(sockets.OpenCount(), 0);
  }
}

// With a wait function (the desktop's busy picture) the socket is waited on in steps of 25 ms, with
// one frame before the first and one after each, and the first step that finds the answer ends it.
TEST(QueryAddressTest, AnAnswerDuringTheWaitEndsItAtThatStep) {
  FakeDiscoverySockets sockets;
  sockets.onRequest = [](std::uint32_t, std::uint8_t function) -> std::vector<FakeDatagram> {
    if (function == 0x6E) return {{Ip("10.0.0.1"), kGood}};
    return {};
  };
  std::vector<int> frames;
  const WaitFunction wait = [&](int ms) {
    frames.push_back(ms);
    if (frames.size() == 3) sockets.DeliverLate({Ip("10.0.0.1"), test::BuildLinkStatusAnswer()});
  };
  TDiscoveredPLC answer;

  EXPECT_EQ(QueryAddress("10.0.0.1", 61682, answer, 500, wait, sockets), 1);
  EXPECT_EQ(sockets.polledMs, 2 * kAnimationStepMs);
  EXPECT_EQ(frames, (std::vector<int>{0, 0, 0, 0})) << "three for the first request, one for the second";
}

// The system's sockets, remembering the socket the search opened so a test can wait for its answers.
class WatchedSockets final : public DiscoverySockets {
 public:
  int opened = -1;
  bool Startup(std::uint16_t r, std::uint16_t& g) override { return real_.Startup(r, g); }
  void Cleanup() override { real_.Cleanup(); }
  std::vector<std::uint32_t> LocalAddresses() override { return {}; }
  std::vector<std::uint32_t> LocalBroadcastAddresses() override { return {}; }
  int OpenUdp() override { return opened = real_.OpenUdp(); }
  bool SetReuseAddress(int s) override { return real_.SetReuseAddress(s); }
  bool SetBroadcast(int s) override { return real_.SetBroadcast(s); }
  bool SetNonBlocking(int s) override { return real_.SetNonBlocking(s); }
  bool Bind(int s, std::uint32_t a, std::uint16_t p) override { return real_.Bind(s, a, p); }
  bool LocalPort(int s, std::uint16_t& p) override { return real_.LocalPort(s, p); }
  bool Connect(int s, std::uint32_t a, std::uint16_t p) override { return real_.Connect(s, a, p); }
  long Send(int s, const std::uint8_t* b, std::size_t n) override { return real_.Send(s, b, n); }
  ReceiveStatus Receive(int s, std::uint8_t* b, std::size_t c, std::size_t& n, std::uint32_t& src) override {
    return real_.Receive(s, b, c, n, src);
  }
  bool WaitReadable(int s, int ms) override { return real_.WaitReadable(s, ms); }
  void Close(int s) override { real_.Close(s); }

 private:
  DiscoverySockets& real_ = SystemSockets();
};

// Serves a fixed number of requests on its own thread and tells how many datagrams each one got back.
class LoopbackController {
 public:
  LoopbackController(test::ResponderScript script, int requests) : responder_(std::move(script)) {
    bound_ = responder_.Bind(Ip("127.0.0.1"), 0);
    if (bound_) {
      thread_ = std::thread([this, requests] {
        for (int i = 0; i < requests; ++i) {
          int sent;
          do sent = responder_.ServeOne(30000);
          while (sent == -1);
          std::lock_guard lock(mutex_);
          answered_.push_back(sent);
          changed_.notify_all();
          if (sent < 0) return;
        }
      });
    }
  }
  ~LoopbackController() {
    if (thread_.joinable()) thread_.join();
  }
  bool bound() const { return bound_; }
  std::uint16_t port() const { return responder_.Port(); }

  // Returns once request `n` (1-based) was answered: its datagrams are then sent, and this waits until
  // the first of them can be read on `socket`, so the search finds it whatever the machine's speed.
  void WaitForAnswer(std::size_t n, int socket) {
    int sent;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return answered_.size() >= n; });
      sent = answered_[n - 1];
    }
    if (sent > 0) {
      pollfd readable{socket, POLLIN, 0};
      poll(&readable, 1, 30000);
    }
  }

 private:
  test::UdpResponder responder_;
  bool bound_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> answered_;
  std::thread thread_;
};

TEST(QueryAddressLoopbackTest, FindsTheControllerThatAnswers) {
  LoopbackController controller({true, {BuildIdentAnswer(kTexts)}}, 2);
  ASSERT_TRUE(controller.bound());
  WatchedSockets sockets;
  std::size_t waits = 0;
  const WaitFunction wait = [&](int) { controller.WaitForAnswer(++waits, sockets.opened); };
  std::vector<TDiscoveredPLC> tiles;

  EXPECT_EQ(SearchForDevice(
                "127.0.0.1", controller.port(), 500, wait,
                [&](const TDiscoveredPLC& plc) { tiles.push_back(plc); }, sockets),
            1);
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_EQ(DottedAddress(tiles[0].ipAddress), "127.0.0.1");
  EXPECT_EQ(tiles[0].cpuType, "ORX-70");
  EXPECT_EQ(tiles[0].identText3, "ID3");
  EXPECT_EQ(tiles[0].firmwareVersion, "2.14");
}

TEST(QueryAddressLoopbackTest, TheAnswerEndsTheWait) {
  LoopbackController controller({true, {BuildIdentAnswer(kTexts)}}, 2);
  ASSERT_TRUE(controller.bound());
  // Two whole time-outs would be 120 s; the answers come in a fraction of that on any machine.
  constexpr int kTimeoutMs = 60000;
  const auto started = std::chrono::steady_clock::now();
  TDiscoveredPLC answer;

  EXPECT_EQ(QueryAddress("127.0.0.1", controller.port(), answer, kTimeoutMs, {}), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kTimeoutMs));
  EXPECT_EQ(answer.cpuType, "ORX-70");
}

TEST(QueryAddressLoopbackTest, NothingAnsweringIsNotFound) {
  // A bound socket that never answers: the time-out passes with nothing to read.
  test::UdpResponder silent({});
  ASSERT_TRUE(silent.Bind(Ip("127.0.0.1"), 0));
  int tiles = 0;
  EXPECT_EQ(
      SearchForDevice("127.0.0.1", silent.Port(), 500, kNoWait, [&](const TDiscoveredPLC&) { ++tiles; }),
      -10);
  EXPECT_EQ(tiles, 0);
}

TEST(QueryAddressLoopbackTest, ASilentAddressCostsTheWholeTimeOut) {
  test::UdpResponder silent({});
  ASSERT_TRUE(silent.Bind(Ip("127.0.0.1"), 0));
  const auto started = std::chrono::steady_clock::now();
  TDiscoveredPLC answer;

  EXPECT_EQ(QueryAddress("127.0.0.1", silent.Port(), answer, 300, {}), -10);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace corvane
