// Injected faults show on the wire exactly as configured, and can be switched at run time.
#include <gtest/gtest.h>

#include <chrono>

#include "SimTestSupport.h"

using namespace plcsim_test;

namespace {

// Every test gets a fresh simulator from the series K example and its own client, so faults
// switched on in one test do not reach the next; an ASSERT in SetUp ends the test before its body
// runs.
class FaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = StartSimulator(ExampleConfig("series-k.json"));
    ASSERT_TRUE(sim_);
    client_ = std::make_unique<RawClient>(sim_->Port(0));
  }
  plcsim::Controller& controller() { return sim_->controller(0); }
  std::unique_ptr<plcsim::Simulator> sim_;
  std::unique_ptr<RawClient> client_;
};

}  // namespace

TEST_F(FaultsTest, DropEveryNthReply) {
  // With every third reply dropped, all seven requests go out before any reply is read, and only
  // five reads follow, since a sixth would wait for a reply that never comes; the log shows 7 / 3
  // = 2 dropped.
  controller().UpdateFaults([](plcsim::Faults& f) { f.dropEveryNth = 3; });
  // Requests 3 and 6 get no reply. Replies come in request order, so each reply that does come
  // shows which requests were answered.
  std::vector<uint16_t> sent, answered;
  for (int i = 0; i < 7; ++i) sent.push_back(client_->Send(255));
  for (int i = 0; i < 5; ++i) {
    const Reply r = client_->Read();
    ASSERT_TRUE(r.received);
    answered.push_back(r.sequence);
  }
  EXPECT_EQ(answered, (std::vector<uint16_t>{sent[0], sent[1], sent[3], sent[4], sent[6]}));
  int dropped = 0;
  for (const auto& r : sim_->Requests()) dropped += r.outcome == "dropped";
  EXPECT_EQ(dropped, 2);
}

TEST_F(FaultsTest, StaleSequenceRepeatsThePreviousRequest) {
  const uint16_t first = client_->Send(255);
  EXPECT_EQ(client_->Read().sequence, first);
  // From here each reply carries the previous request's sequence, so the reply to the second
  // request shows the first one's number and is logged as "stale"; turning the fault off restores
  // matching numbers.
  controller().UpdateFaults([](plcsim::Faults& f) { f.staleSequence = true; });
  const uint16_t second = client_->Send(10);
  const Reply r = client_->Read();
  EXPECT_EQ(r.sequence, first);
  EXPECT_NE(r.sequence, second);
  EXPECT_EQ(sim_->Requests().back().outcome, "stale");
  controller().UpdateFaults([](plcsim::Faults& f) { f.staleSequence = false; });
  const uint16_t third = client_->Send(10);
  EXPECT_EQ(client_->Read().sequence, third);
}

TEST_F(FaultsTest, DelayHoldsTheReplyBack) {
  controller().UpdateFaults([](plcsim::Faults& f) { f.delayMs = 150; });
  const auto start = std::chrono::steady_clock::now();
  const Reply r = client_->Exchange(255);
  // steady_clock is used because it does not jump with changes to the wall clock.
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.verdict, 0);
  // A delay can only make the reply later, never earlier, so this lower bound is safe on any machine.
  EXPECT_GE(waited, std::chrono::milliseconds(150));
}

// Only the probe service 255 is still answered normally; services 0, 1, 10 and 44 each get verdict
// -3, 44 being sent with the data {1, 0}, and the last is logged as "refused".
TEST_F(FaultsTest, RefuseAccessSparesOnlyTheProbe) {
  controller().UpdateFaults([](plcsim::Faults& f) { f.refuseAccess = true; });
  EXPECT_EQ(client_->Exchange(255).verdict, 0);
  for (int service : {0, 1, 10, 44}) {
    SCOPED_TRACE(service);
    EXPECT_EQ(client_->Exchange(service, service == 44 ? Bytes{1, 0} : Bytes{}).verdict, -3);
  }
  EXPECT_EQ(sim_->Requests().back().outcome, "refused");
}

TEST_F(FaultsTest, CorruptIdentityCrc) {
  controller().UpdateFaults([](plcsim::Faults& f) { f.corruptIdentityCrc = true; });
  const Reply r = client_->Exchange(1);
  ASSERT_EQ(r.verdict, 68);
  const Bytes good = controller().IdentityBlock();
  // Only the last two of the 68 bytes may differ from the controller's own identity block; the
  // first 66 must match exactly.
  EXPECT_NE(Bytes(r.data.begin() + 66, r.data.end()), Bytes(good.begin() + 66, good.end()));
  EXPECT_EQ(Bytes(r.data.begin(), r.data.begin() + 66), Bytes(good.begin(), good.begin() + 66));
}

// Every fault key is set in JSON to check its parsing: refuseOpen has no status given and gets 5,
// a times of -1 is kept as given, and "wrongEnd" becomes DiscoveryFault::WrongEnd.
TEST(Faults, ConfiguredFromJson) {
  std::string error;
  auto sim = plcsim::Simulator::FromJsonText(R"({"controllers":[{"name":"x","faults":{
      "dropEveryNth":4,"staleSequence":true,"delayMs":20,"refuseAccess":true,"corruptIdentityCrc":true,
      "refuseOpen":[{"path":"//A.TXT","times":2}],"failRead":[{"path":"//B.TXT","offset":300}],
      "failWrite":[{"offset":0,"times":-1,"status":9}],"cardFull":true,"noCard":true,"cardStatus":3,
      "announceSize":[{"path":"//C.TXT","size":7,"information":false}],"undatedFiles":["//D.TXT"],
      "discoveryAnswer":"wrongEnd"}}]})",
                                             error);
  ASSERT_TRUE(sim) << error;
  const plcsim::Faults f = sim->controller(0).faults();
  EXPECT_EQ(f.dropEveryNth, 4);
  EXPECT_TRUE(f.staleSequence && f.refuseAccess && f.corruptIdentityCrc && f.cardFull && f.noCard);
  EXPECT_EQ(f.delayMs, 20);
  ASSERT_EQ(f.refuseOpen.size(), 1u);
  EXPECT_EQ(f.refuseOpen[0].times, 2);
  EXPECT_EQ(f.refuseOpen[0].status, 5u);
  ASSERT_EQ(f.failRead.size(), 1u);
  EXPECT_EQ(f.failRead[0].offset, 300u);
  ASSERT_EQ(f.failWrite.size(), 1u);
  EXPECT_EQ(f.failWrite[0].times, -1);
  EXPECT_EQ(f.failWrite[0].status, 9u);
  EXPECT_EQ(f.cardStatus, 3u);
  ASSERT_EQ(f.announceSize.size(), 1u);
  EXPECT_EQ(f.announceSize[0].size, 7u);
  EXPECT_FALSE(f.announceSize[0].information);
  EXPECT_EQ(f.undatedFiles, std::vector<std::string>{"//D.TXT"});
  EXPECT_EQ(f.discoveryAnswer, plcsim::DiscoveryFault::WrongEnd);
}
