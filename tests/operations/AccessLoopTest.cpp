// The access loop every operation goes through, against the simulator: what is asked, how often the
// controller is logged in to, how the step ends, and that the password is never written. And the
// bound on logins against a controller that keeps refusing after granting.
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "OperationBench.h"
#include "discovery/ControllerRequests.h"
#include "operations/AccessStep.h"

namespace corvane::test {
namespace {

// Logins counts a request as a login when it has this service number and this sub-command in the
// simulator's request log.
constexpr int kLoginService = 44;
constexpr int kLoginAnswer = 2;  // the sub-command that carries the credentials

int Logins(const plcsim::Simulator& sim) {
  int n = 0;
  // The bool converts to 0 or 1, so n counts the matching requests.
  for (const auto& r : sim.Requests()) n += r.service == kLoginService && r.subCommand == kLoginAnswer;
  return n;
}

// The protected example controller: user "service", password "orvex".
TEST(AccessLoopTest, EveryWayThroughTheLoop) {
  using Answer = std::optional<std::pair<std::string, std::string>>;
  // Each case sets up a controller and the access settings, and lists the dialog answers in the
  // order they are taken. It then gives what must follow.
  struct Case {
    const char* what;
    const char* example;
    bool refusesLogins;  // the controller refuses the login request itself
    Access access;
    std::vector<Answer> dialog;  // the credentials dialog's answers, in order
    bool done;
    const char* ending;  // the outcome message; none when done
    // dialogs is the number of times the credentials dialog opens, logins the number of login
    // requests the simulator sees, and deniedBox whether the first question shown is the
    // access-denied message.
    int dialogs;
    int logins;
    bool deniedBox;
  };
  const Answer right = std::make_pair("service", "orvex");
  const Answer wrong = std::make_pair("service", "Orvex!");
  // A wrong answer ends the step after one dialog. In "wrong then right", one of the two answers
  // is therefore still queued at the end.
  const std::vector<Case> cases = {
      {"no protection", "series-k.json", false, Access{}, {}, true, nullptr, 0, 0, false},
      {"right password given",
       "series-l-password.json",
       false,
       Access{false, {"service", "orvex"}},
       {},
       true,
       nullptr,
       0,
       1,
       false},
      {"given credentials are not asked for, even with someone there",
       "series-l-password.json",
       false,
       Access{true, {"service", "orvex"}},
       {},
       true,
       nullptr,
       0,
       1,
       false},
      {"right password asked",
       "series-l-password.json",
       false,
       Access::Asking(),
       {right},
       true,
       nullptr,
       1,
       1,
       false},
      {"a user name alone, asked for the rest",
       "series-l-password.json",
       false,
       Access{true, {"service", ""}},
       {right},
       true,
       nullptr,
       1,
       1,
       false},
      // A refused login ends the step; the second answer is never asked for.
      {"wrong then right, interactive",
       "series-l-password.json",
       false,
       Access::Asking(),
       {wrong, right},
       false,
       kAccessDenied,
       1,
       1,
       true},
      {"wrong, not interactive",
       "series-l-password.json",
       false,
       Access{false, {"service", "Orvex!"}},
       {},
       false,
       kAccessDenied,
       0,
       1,
       false},
      {"unknown user",
       "series-l-password.json",
       false,
       Access{false, {"guest", "orvex"}},
       {},
       false,
       kAccessDenied,
       0,
       1,
       false},
      {"nothing given, not interactive",
       "series-l-password.json",
       false,
       Access{},
       {},
       false,
       kPasswordProtectionDetected,
       0,
       0,
       false},
      {"a user name alone, not interactive",
       "series-l-password.json",
       false,
       Access{false, {"service", ""}},
       {},
       false,
       kPasswordProtectionDetected,
       0,
       0,
       false},
      {"question canceled",
       "series-l-password.json",
       false,
       Access::Asking(),
       {std::nullopt},
       false,
       kOperationCanceled,
       1,
       0,
       false},
      {"login request refused",
       "series-k.json",
       true,
       Access{false, {"service", "orvex"}},
       {},
       false,
       kErrorOccurred,
       0,
       0,
       false},
  };
  // Each case gets a fresh bench, so simulator requests, prompts and logs never carry over between
  // cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OperationBench bench(c.example,
                         [&](plcsim::ControllerConfig& cfg) { cfg.faults.refuseAccess = c.refusesLogins; });
    for (const Answer& a : c.dialog) bench.prompts.credentials.push_back(a);
    ClockSent sent;
    // The controller step wraps a clock-setting request, and its result is whether that request
    // got through.
    const bool done = RunControllerStep(bench.ctx, bench.device, c.access, [&] {
      return SetPlcClock(bench.ctx.com, "127.0.0.1", bench.settings.Port(), bench.settings.TimeoutMs(), sent);
    });
    EXPECT_EQ(done, c.done) << bench.Dump();
    // The simulator's clock is set exactly when the step reports done, so no failed step has sent
    // the request.
    EXPECT_EQ(bench.plc().Clock().set, c.done) << "the request went through exactly when the step did";
    if (c.ending)
      EXPECT_EQ(bench.runner.LastOutcomeMessage(), c.ending) << bench.Dump();
    else
      EXPECT_EQ(bench.runner.State(), psIdle) << bench.Dump();
    EXPECT_EQ(bench.prompts.credentialDialogs, c.dialogs);
    // Each dialog opening consumes one queued answer. For example, 2 answers and 1 dialog leave 1
    // unasked.
    EXPECT_EQ(bench.prompts.credentials.size(), c.dialog.size() - static_cast<std::size_t>(c.dialogs))
        << "answers left unasked";
    EXPECT_EQ(Logins(*bench.sim), c.logins);
    // The empty check guards asked[0]. Only the interactive wrong-password case shows the denied
    // box first.
    EXPECT_EQ(!bench.prompts.asked.empty() && bench.prompts.asked[0].text == kAccessDeniedMessage,
              c.deniedBox);
    // Only after a successful login is the program name read and shown.
    if (c.logins > 0 && c.done)
      EXPECT_EQ(bench.device.ProgramInfo().programName, "PACKLINE3")
          << "the tile shows the program after login";
    // In every case, including the failures, neither the right nor the wrong password appears in
    // the bench dump or in LOGFILE.TXT.
    for (const char* secret : {"orvex", "Orvex!"}) {
      EXPECT_EQ(bench.Dump().find(secret), std::string::npos);
      EXPECT_EQ(ReadWhole(bench.scratch / "LOGFILE.TXT").find(secret), std::string::npos);
    }
  }
}

// A controller that grants every login and refuses the request all the same: the loop logs in
// kMaxLoginsPerStep times, says so, and hands the refusal back.
class GrantingDesk : public AccessDesk {
 public:
  // These counters record how often the loop calls each of the desk's entry points.
  int asked = 0, logins = 0, granted = 0, stillRefused = 0;
  bool AskCredentials(LoginCredentials& entered) override {
    ++asked;
    entered = {"service", "orvex"};
    return true;
  }
  // Every login is granted and answered with kRequestOk, so the loop can only stop by reaching its
  // bound.
  int LogIn(const LoginCredentials&, bool& grant) override {
    ++logins;
    grant = true;
    return kRequestOk;
  }
  // A granted login never leads to these three paths, so any call here fails the test without
  // stopping it.
  void NoCredentials() override { ADD_FAILURE(); }
  void LoginFailed() override { ADD_FAILURE(); }
  void Denied(bool) override { ADD_FAILURE(); }
  bool Granted() override {
    ++granted;
    return true;
  }
  void StillRefused() override { ++stillRefused; }
};

TEST(AccessLoopTest, RefusedAfterEveryGrantedLoginGivesUpAfterTheLastLogin) {
  for (const bool interactive : {false, true}) {
    SCOPED_TRACE(interactive ? "interactive" : "credentials given");
    GrantingDesk desk;
    const Access access = interactive ? Access::Asking() : Access{false, {"service", "orvex"}};
    // The desk's entry points are the only way this loop asks for credentials, logs in and
    // reports.
    AccessLoop loop(desk, access);
    int requests = 0, afterLogins = 0, result = kRequestOk;
    // The request always answers kRequestAccessDenied. The third callable runs after each granted
    // login.
    EXPECT_EQ(loop.Send(
                  [&] {
                    ++requests;
                    return kRequestAccessDenied;
                  },
                  result, [&] { ++afterLogins; }),
              AccessEnd::Answered);
    EXPECT_EQ(result, kRequestAccessDenied);
    // There is one first request and one more after each login. With a bound of 3, for example,
    // that is 4 requests.
    EXPECT_EQ(requests, kMaxLoginsPerStep + 1);
    EXPECT_EQ(desk.logins, kMaxLoginsPerStep);
    EXPECT_EQ(desk.granted, kMaxLoginsPerStep);
    EXPECT_EQ(afterLogins, kMaxLoginsPerStep);
    // When credentials are given, the desk is never asked. When interactive, it is asked once
    // before each login.
    EXPECT_EQ(desk.asked, interactive ? kMaxLoginsPerStep : 0);
    // The refusal after the last login is reported once, and then the refusal is handed back as
    // result.
    EXPECT_EQ(desk.stillRefused, 1);
    // The loop remembers the credentials of the granted login.
    EXPECT_EQ(loop.GrantedLogin(), (LoginCredentials{"service", "orvex"}));
  }
}

}  // namespace
}  // namespace corvane::test
