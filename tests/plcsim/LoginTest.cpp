// Password protection: refusal before the login, the challenge, granted and denied answers, per peer.
#include <gtest/gtest.h>

#include <cstring>

#include "Login.h"
#include "SimTestSupport.h"
#include "route/Sha1.h"

using namespace plcsim_test;

namespace {

// The challenge is read as zero-terminated text starting at data offset 5. Bytes 0 to 3 hold the
// big-endian word that the tests read as "a login is needed", and byte 4 is passed over.
std::string ChallengeOf(const Reply& info) {
  return std::string(reinterpret_cast<const char*>(info.data.data() + 5));
}

// Builds the 63-byte login sub-command 2. Bytes 1 to 21 hold the encoded user name, bytes 22 to 61
// hold the 40 hex characters of SHA-1 over the challenge followed by the password, and every byte
// not written stays zero.
Bytes LoginRequest(const std::string& user, const std::string& password, const std::string& challenge) {
  Bytes request(63, 0);
  request[0] = 2;
  const std::string encoded = plcsim::EncodeUserName(user);
  // An encoding longer than 21 bytes is cut with no terminator, which
  // LongUserNameComparesItsFirst21Bytes relies on.
  std::memcpy(request.data() + 1, encoded.data(), std::min<size_t>(encoded.size(), 21));
  const std::string answer = corvane::Sha1Hex(challenge + password);
  std::memcpy(request.data() + 22, answer.data(), 40);
  return request;
}

// Every test in this fixture runs against a fresh simulator started from the password-protected
// example configuration.
class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = StartSimulator(ExampleConfig("series-l-password.json"));
    ASSERT_TRUE(sim_);
  }
  std::unique_ptr<plcsim::Simulator> sim_;
};

}  // namespace

// Each character becomes two hex digits, so "abc" gives six digits and the empty name gives the
// empty string.
TEST(EncodeUserName, RunningSumOfComplements) {
  EXPECT_EQ(plcsim::EncodeUserName("abc"), "9E3BD7");
  EXPECT_EQ(plcsim::EncodeUserName(""), "");
}

TEST_F(LoginTest, RefusedUntilLoggedIn) {
  RawClient client(sim_->Port(0));
  // Probe, identification texts and the login service stay open; everything else is refused.
  EXPECT_EQ(client.Exchange(255).verdict, 0);
  EXPECT_GT(client.Exchange(0).verdict, 0);
  // -3 is the client's verdict for function code 4, access refused.
  EXPECT_EQ(client.Exchange(1).verdict, -3);
  EXPECT_EQ(client.Exchange(10).verdict, -3);

  const Reply info = client.Exchange(44, {1, 0});
  // 26 is the length of the login information data.
  ASSERT_EQ(info.verdict, 26);
  // A nonzero first word means this peer must still log in.
  EXPECT_NE(GetBe32(info.data, 0), 0u);
  const std::string challenge = ChallengeOf(info);
  EXPECT_FALSE(challenge.empty());

  // The answer must use the challenge just issued on this same socket.
  const Reply granted = client.Exchange(44, LoginRequest("service", "orvex", challenge));
  ASSERT_EQ(granted.verdict, 26);
  EXPECT_NE(GetBe32(granted.data, 0), 0u);
  EXPECT_TRUE(sim_->controller(0).LoggedIn(client.Peer()));
  EXPECT_EQ(client.Exchange(1).verdict, 68);

  // Logged in: the login information no longer asks for one.
  const Reply again = client.Exchange(44, {1, 0});
  // A zero first word now reports that no login is needed.
  EXPECT_EQ(GetBe32(again.data, 0), 0u);

  // Another socket is another peer and still needs its own login.
  RawClient other(sim_->Port(0));
  // A new RawClient binds its own ephemeral port, so the simulator sees a different peer.
  EXPECT_EQ(other.Exchange(1).verdict, -3);
}

// Each case asks for a fresh challenge first. A denial is still a 26-byte reply, with a zero first
// word, and service 1 stays refused afterwards.
TEST_F(LoginTest, WrongCredentialsAreDenied) {
  struct Case {
    const char* what;
    std::string user;
    std::string password;
  };
  const std::vector<Case> cases = {{"wrong password", "service", "orvexx"},
                                   {"wrong user", "servic3", "orvex"},
                                   {"empty password", "service", ""}};
  RawClient client(sim_->Port(0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply info = client.Exchange(44, {1, 0});
    const Reply answer = client.Exchange(44, LoginRequest(c.user, c.password, ChallengeOf(info)));
    ASSERT_EQ(answer.verdict, 26);
    EXPECT_EQ(GetBe32(answer.data, 0), 0u);
    EXPECT_EQ(client.Exchange(1).verdict, -3);
  }
  // An answer to an old challenge is worth nothing once a new one was issued.
  const std::string first = ChallengeOf(client.Exchange(44, {1, 0}));
  // This second request replaces the challenge held in first, so the correct credentials below
  // answer a stale one and must be denied.
  client.Exchange(44, {1, 0});
  EXPECT_EQ(GetBe32(client.Exchange(44, LoginRequest("service", "orvex", first)).data, 0), 0u);
}

// "maintenance" encodes to 22 digits and LoginRequest sends only 21, so the login is granted only
// if the simulator compares no more than those 21.
TEST_F(LoginTest, LongUserNameComparesItsFirst21Bytes) {
  auto config = ExampleConfig("series-l-password.json");
  config.controllers[0].user = "maintenance";  // 11 characters: 22 digits, cut to 21 without terminator
  auto sim = StartSimulator(config);
  ASSERT_TRUE(sim);
  RawClient client(sim->Port(0));
  const std::string challenge = ChallengeOf(client.Exchange(44, {1, 0}));
  EXPECT_NE(GetBe32(client.Exchange(44, LoginRequest("maintenance", "orvex", challenge)).data, 0), 0u);
}

TEST(Login, UnprotectedControllerNeedsNone) {
  auto sim = StartSimulator(ExampleConfig("series-k.json"));
  ASSERT_TRUE(sim);
  RawClient client(sim->Port(0));
  const Reply info = client.Exchange(44, {1, 0});
  ASSERT_EQ(info.verdict, 26);
  EXPECT_EQ(GetBe32(info.data, 0), 0u);
  // -2 is the client's verdict for function code 3.
  EXPECT_EQ(client.Exchange(44, {7}).verdict, -2);  // unknown sub-command
}
