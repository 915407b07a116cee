// The git credential helper protocol: what is asked, what is understood, and helpers that fail.
#include <gtest/gtest.h>

#include "history/CredentialHelper.h"

namespace corvane::history {
namespace {

TEST(CredentialHelper, RequestNamesProtocolHostAndPathButNeverAPassword) {
  EXPECT_EQ(CredentialRequest("https://git.example.test/plants/history.git", ""),
            "protocol=https\nhost=git.example.test\npath=plants/history.git\n\n");
  EXPECT_EQ(CredentialRequest("https://tech:secret@git.example.test:8443/h.git", "tech"),
            "protocol=https\nhost=git.example.test:8443\npath=h.git\nusername=tech\n\n");
}

TEST(CredentialHelper, AnswersGiveACredentialOnlyWithUserAndPassword) {
  struct Case {
    std::string answer;
    bool credential;
  } const cases[] = {
      {"username=tech\npassword=pw\n", true},
      {"protocol=https\nhost=h\nusername=tech\npassword=pw", true},
      {"username=tech\n", false},
      {"password=pw\n", false},
      {"username=tech\npassword=pw\nquit=1\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const auto credential = ParseCredentialAnswer(c.answer);
    EXPECT_EQ(credential.has_value(), c.credential);
    if (credential) {
      EXPECT_EQ(credential->password, "pw");
    }
  }
  EXPECT_EQ(ActiveHelpers({"store", "", "cache", "!x"}), (std::vector<std::string>{"cache", "!x"}));
}

TEST(CredentialHelper, HelpersAreAskedWithGetAndTheRequestOnStandardInput) {
  // The helper echoes what it was asked, so the test sees the request arrive.
  const auto credential = AskHelper(
      "!f() { test \"$1\" = get || exit 1; read first; echo username=asked-$first; echo password=pw; }; f",
      "protocol=https\nhost=h\n\n", 10000);
  ASSERT_TRUE(credential);
  EXPECT_EQ(credential->user, "asked-protocol=https");

  EXPECT_FALSE(AskHelper("!exit 1", "protocol=https\n\n", 10000));
  EXPECT_FALSE(AskHelper("no-such-helper-anywhere", "protocol=https\n\n", 10000));
  EXPECT_FALSE(AskHelper("!true", "protocol=https\n\n", 10000)) << "a helper that ignores its input";
  EXPECT_FALSE(AskHelper("!sleep 30", "protocol=https\n\n", 200)) << "a helper that never answers is killed";
}

// A helper is anyone's program: the controller's password of the job, from CORVANE_PASSWORD or a
// variable a job file names, never reaches it.
TEST(CredentialHelper, AHelperNeverSeesTheControllersPassword) {
  ::setenv("CORVANE_PASSWORD", "orvex-secret", 1);
  ::setenv("SITE_PLC_PASSWORD", "site-secret", 1);
  ::setenv("CORVANE_HELPER_TEST", "visible", 1);
  KeepFromHelpers("SITE_PLC_PASSWORD");
  const auto credential = AskHelper(
      "!f() { echo username=\"$CORVANE_PASSWORD$SITE_PLC_PASSWORD\"; echo password=$CORVANE_HELPER_TEST; }; "
      "f",
      "protocol=https\nhost=h\n\n", 10000);
  ::unsetenv("CORVANE_PASSWORD");
  ::unsetenv("SITE_PLC_PASSWORD");
  ::unsetenv("CORVANE_HELPER_TEST");
  EXPECT_FALSE(credential) << "the helper saw " << (credential ? credential->user : "");
  for (const auto& entry : HelperEnvironment()) EXPECT_EQ(entry.find("secret"), std::string::npos) << entry;
}

}  // namespace
}  // namespace corvane::history
