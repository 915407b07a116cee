// Flash, restart and clock against the simulator: what is sent, what is logged, and the access step.
#include <gtest/gtest.h>

#include "OperationBench.h"
#include "discovery/ControllerRequests.h"
#include "operations/ControllerOperations.h"
#include "operations/ToolbarCommands.h"
#include "protocol/SynZebLinkL1.h"

namespace corvane::test {
namespace {

// The simulator starts halted, and each restart kind must send its own command word, show its
// title first, log its own done text and end with the rule line.
TEST(ControllerOperationsTest, EachRestartKindSendsItsCommandAndLogsItsResult) {
  struct Case {
    int kind;
    uint16_t word;
    const char* title;
    const char* done;
  };
  const std::vector<Case> cases = {
      {kRestartCold, kCommandColdRestart, "COLD RESTARTING PLC - CPU-K64 FW6.4 (127.0.0.1)",
       "PLC RESTARTED."},
      {kRestartHot, kCommandHotRestart, "HOT RESTARTING PLC - CPU-K64 FW6.4 (127.0.0.1)", "PLC RESTARTED."},
      {kRestartRunOnly, kCommandRun, "SETTING PLC TO RUN STATE - CPU-K64 FW6.4 (127.0.0.1)", "PLC RUN."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    OperationBench bench("series-k.json", [](plcsim::ControllerConfig& cfg) { cfg.running = false; });
    EXPECT_TRUE(RestartOperation(bench.ctx, &bench.device, c.kind, Access{})) << bench.Dump();
    // Checked before back(), which on an empty list would be undefined.
    ASSERT_FALSE(bench.plc().Commands().empty());
    EXPECT_EQ(bench.plc().Commands().back(), c.word);
    EXPECT_EQ(bench.Texts().front(), c.title);
    EXPECT_TRUE(bench.Logged(c.done));
    EXPECT_EQ(bench.runner.State(), psDone);
    EXPECT_EQ(bench.Texts().back(), kRuleLine);
  }
}

// The kind 3 matches none of the restart kinds listed in the table above, so the operation logs
// only the unknown-request text, the finish text and the rule line, and sends no command.
TEST(ControllerOperationsTest, UnknownRestartKindFailsWithoutTitle) {
  OperationBench bench("series-k.json");
  EXPECT_FALSE(RestartOperation(bench.ctx, &bench.device, 3, Access{}));
  EXPECT_EQ(bench.Texts(), (std::vector<std::string>{kUnknownRestartRequest, kProcessFinished, kRuleLine}));
  EXPECT_TRUE(bench.plc().Commands().empty());
}

// A null device stops the operation after one text, before any title, and leaves the runner
// failed.
TEST(ControllerOperationsTest, NoDeviceEndsBeforeTheTitle) {
  OperationBench bench("series-k.json");
  EXPECT_FALSE(SetRtcOperation(bench.ctx, nullptr, Access{}));
  EXPECT_EQ(bench.Texts(), std::vector<std::string>{kNoDeviceSelected});
  EXPECT_EQ(bench.runner.State(), psFailed);
}

// The EEPROM must be enabled and then programmed exactly once, the controller left halted, and
// progress must end at its maximum, which equals the simulator's program size.
TEST(ControllerOperationsTest, FlashEnablesTheEepromProgramsItAndFollowsToTheEnd) {
  OperationBench bench("series-k.json");
  ASSERT_FALSE(bench.plc().EepromEnabled());
  EXPECT_TRUE(FlashOperation(bench.ctx, &bench.device, Access{})) << bench.Dump();
  EXPECT_TRUE(bench.plc().EepromEnabled());
  EXPECT_EQ(bench.plc().EepromProgrammings(), 1);
  EXPECT_FALSE(bench.plc().Running()) << "a flash leaves the controller halted";
  // The test expects the finish text to be logged exactly twice in one flash.
  EXPECT_EQ(bench.CountLogged(kProcessFinished), 2);
  EXPECT_TRUE(bench.Logged("FLASHING  - CPU-K64 FW6.4 (127.0.0.1)"));
  EXPECT_TRUE(bench.Logged("PLC HALTED."));
  EXPECT_TRUE(bench.Logged("ENABLING EEPROM..."));
  EXPECT_TRUE(bench.Logged("PROGRAMMING EEPROM..."));
  EXPECT_EQ(bench.runner.ProgressPosition(), bench.runner.ProgressMax());
  EXPECT_EQ(static_cast<uint32_t>(bench.runner.ProgressMax()), bench.plc().ProgramSize());
  EXPECT_EQ(bench.runner.State(), psDone);
}

TEST(ControllerOperationsTest, SetRtcLogsTheValuesSent) {
  OperationBench bench("series-k.json");
  EXPECT_TRUE(SetRtcOperation(bench.ctx, &bench.device, Access{}));
  const auto clock = bench.plc().Clock();
  ASSERT_TRUE(clock.set);
  // The expected text is built from the clock the simulator received: day, month and year without
  // padding, and hour, minute and second padded to two digits.
  char expected[96];
  std::snprintf(expected, sizeof expected, "PLC CLOCK SET TO: %d.%d.%d %02d:%02d:%02d", clock.day,
                clock.month, clock.year, clock.hour, clock.minute, clock.second);
  EXPECT_TRUE(bench.Logged(expected)) << bench.Dump();
}

// The protected example controller: user "service", password "orvex".
TEST(ControllerOperationsTest, ProtectedControllerAccessStep) {
  // `dialog` is the answer the scripted credentials dialog gives, with nullopt for a dismissed
  // dialog; `dialogs` is how many times that dialog must be opened.
  struct Case {
    const char* what;
    bool interactive;
    std::string user, password;
    std::optional<std::pair<std::string, std::string>> dialog;
    bool done;
    const char* ending;
    int dialogs;
  };
  const std::vector<Case> cases = {
      {"non-interactive without credentials", false, "", "", std::nullopt, false, kPasswordProtectionDetected,
       0},
      {"non-interactive with credentials", false, "service", "orvex", std::nullopt, true, "PLC RESTARTED.",
       0},
      {"wrong password", false, "service", "wrong", std::nullopt, false, kAccessDenied, 0},
      {"interactive, dialog answered", true, "", "", std::make_pair("service", "orvex"), true,
       "PLC RESTARTED.", 1},
      {"interactive, dialog dismissed", true, "", "", std::nullopt, false, kOperationCanceled, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OperationBench bench("series-l-password.json");
    // The answer is queued in every case; the non-interactive cases must leave it unused, which
    // the dialog count checks.
    bench.prompts.credentials.push_back(c.dialog);
    const bool done =
        RestartOperation(bench.ctx, &bench.device, kRestartHot, Access{c.interactive, {c.user, c.password}});
    EXPECT_EQ(done, c.done) << bench.Dump();
    EXPECT_TRUE(bench.Logged(c.ending)) << bench.Dump();
    EXPECT_EQ(bench.prompts.credentialDialogs, c.dialogs);
    // A failed access step must send no command at all, not only leave out the restart.
    if (!c.done) {
      EXPECT_FALSE(bench.Logged("PLC RESTARTED.")) << "a step that never ran is never logged as done";
      EXPECT_TRUE(bench.plc().Commands().empty());
    } else {
      EXPECT_EQ(bench.plc().Commands().back(), kCommandHotRestart);
      // After a successful login the device's program info is expected to name the protected
      // controller's program.
      EXPECT_EQ(bench.device.ProgramInfo().programName, "PACKLINE3")
          << "the tile shows the program after login";
    }
  }
}

// With asking enabled, a wrong password shows one error box, logs the denial and sets no clock;
// the tile stays connectable, unlike a controller that falls silent.
TEST(ControllerOperationsTest, WrongPasswordInteractiveShowsTheDeniedBox) {
  OperationBench bench("series-l-password.json");
  bench.prompts.credentials.push_back(std::make_pair("service", "nope"));
  EXPECT_FALSE(SetRtcOperation(bench.ctx, &bench.device, Access::Asking()));
  ASSERT_EQ(bench.prompts.asked.size(), 1u);
  EXPECT_EQ(bench.prompts.asked[0].text, "Access denied!\nInvalid username or password.");
  EXPECT_TRUE(bench.Logged(kAccessDenied));
  EXPECT_TRUE(bench.device.Connectable());
  EXPECT_FALSE(bench.plc().Clock().set);
}

TEST(ControllerOperationsTest, SilentControllerFailsAndMarksTheTileNotConnectable) {
  // The simulator stops answering from the first request, and the 50 ms timeout keeps the failure
  // short.
  OperationBench bench("series-k.json", [](plcsim::ControllerConfig& c) { c.faults.silentFromRequest = 1; });
  bench.settings.timeoutMs = 50;
  EXPECT_FALSE(RestartOperation(bench.ctx, &bench.device, kRestartCold, Access{}));
  EXPECT_TRUE(bench.Logged(kErrorOccurred));
  EXPECT_FALSE(bench.device.Connectable());
  EXPECT_EQ(bench.runner.State(), psFailed);
}

// The Flash button asks first, with No as the default; No sends no request, logs no line and calls
// no reconnect, while Yes calls the reconnect callback once.
TEST(ControllerOperationsTest, FlashButtonAsksFirstAndNoSendsNothing) {
  OperationBench bench("series-k.json");
  int reconnects = 0;
  // The target's fields are the device, a reconnect callback that counts its calls, and no
  // button-disabling callback.
  ToolbarTarget target{&bench.device, [&](DeviceModel&) { ++reconnects; }, nullptr};
  bench.prompts.answers.push_back(PromptAnswer::No);
  EXPECT_FALSE(FireFlashButtonClick(bench.ctx, target));
  ASSERT_EQ(bench.prompts.asked.size(), 1u);
  EXPECT_EQ(bench.prompts.asked[0].text, kFlashQuestion);
  ASSERT_TRUE(bench.prompts.asked[0].target);
  // The question names the controller by model, address and the port from the settings.
  EXPECT_EQ(bench.prompts.asked[0].target->controller,
            "CPU-K64 at 127.0.0.1:" + std::to_string(bench.ctx.settings.Port()));
  EXPECT_EQ(bench.prompts.asked[0].defaultAnswer, PromptAnswer::No);
  EXPECT_TRUE(bench.Lines().empty());
  EXPECT_EQ(reconnects, 0);
  EXPECT_EQ(bench.sim->Requests().size(), 0u);

  bench.prompts.answers.push_back(PromptAnswer::Yes);
  EXPECT_TRUE(FireFlashButtonClick(bench.ctx, target));
  EXPECT_EQ(reconnects, 1);
}

// Picking a restart kind changes only the caption, the image index and the kind; nothing is sent.
TEST(ControllerOperationsTest, RestartChoiceOnlyChangesTheButton) {
  RestartChoice choice;
  EXPECT_EQ(std::string(choice.Caption()), "COLD restart");
  EXPECT_EQ(choice.ImageIndex(), 8);
  choice.HotRestartMenuItemClick();
  EXPECT_EQ(choice.Kind(), kRestartHot);
  EXPECT_EQ(choice.ImageIndex(), 9);
  choice.RunOnlyMenuItemClick();
  EXPECT_EQ(std::string(choice.Caption()), "RUN only");
  EXPECT_EQ(choice.Kind(), kRestartRunOnly);

  OperationBench bench("series-k.json");
  // A target with no device makes the button handler disable the Restart button and return false.
  ToolbarTarget none{nullptr, nullptr, nullptr};
  std::vector<ToolbarButton> disabled;
  none.disableButton = [&](ToolbarButton b) { disabled.push_back(b); };
  EXPECT_FALSE(RestartButtonClick(bench.ctx, none, choice.Kind()));
  EXPECT_EQ(disabled, std::vector<ToolbarButton>{ToolbarButton::Restart});
}

}  // namespace
}  // namespace corvane::test
