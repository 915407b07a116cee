/*
 * Drives the toolbar's Load command and the EEPROM check that follows it.
 * LoadProjectToolButtonClick asks about a backup and the halt, runs LoadOperation, chooses a hot
 * or cold restart, then runs EepromCheck and, if the user agrees, FlashOperation. The device is
 * reconnected after any load that was attempted. EepromCheck opens its own operation scope and
 * progress, and reads the state through an access loop with its own failure endings.
 */
#include "operations/LoadCommand.h"

#include "discovery/ControllerRequests.h"
#include "discovery/DeviceModel.h"
#include "operations/AccessStep.h"
#include "operations/BackupOperation.h"
#include "operations/ControllerOperations.h"
#include "operations/LoadOperation.h"

namespace corvane {
namespace {

// Fits ReadEepromState to the access loop: the result code is returned, and the state goes into
// `enabled`.
int ReadEeprom(OperationContext& ctx, DeviceModel& device, bool& enabled) {
  return ReadEepromState(ctx.com, device.AddressText(), ctx.settings.Port(), ctx.settings.TimeoutMs(),
                         enabled);
}

// The check's access loop. It runs after a load, with the controller halted: a failure asks whether the
// controller still answers. Nobody to ask and no credentials has a wording of its own.
class EepromCheckAccess : public OperationAccess {
 public:
  using OperationAccess::OperationAccess;

 protected:
  // A non-interactive run without credentials ends as AccessRefused with this fixed text.
  void NoCredentials() override {
    ctx_.runner.ReportOutcome(psFailed, "Password protection!", EndingKind::AccessRefused);
  }
  void EndFailed() override { EndWithError(ctx_, device_); }
};

}  // namespace

bool EepromCheck(OperationContext& ctx, DeviceModel& device, const Access& access, bool& enabled) {
  OperationRunner& runner = ctx.runner;
  const OperationScope scope(ctx);
  runner.ShowProgress();
  runner.SetState(psFlashing);
  runner.AddLogLine("CHECKING EEPROM", true);
  runner.AddLogLine(kShortRuleLine);
  runner.SetProgressMax(1);
  runner.SetProgressPosition(0);
  // A loop that does not end in a read has already reported its outcome, so only false is returned
  // here.
  if (!EepromCheckAccess(ctx, device, access).Run([&] { return ReadEeprom(ctx, device, enabled); }))
    return false;
  runner.AddLogLine(enabled ? "EEPROM IS ENABLED" : "EEPROM IS DISABLED", true);
  runner.SetState(psDone);
  runner.FinishProcess();
  return true;
}

LoadOutcome LoadProjectToolButtonClick(OperationContext& ctx, const ToolbarTarget& target,
                                       const TKeloProject* project, RestartChoice& restart,
                                       const AddProjectFunction& addProject) {
  DeviceModel* device = target.selected;
  // With no device or project there is nothing to load: the Load button is disabled, if the target
  // can do that, and an empty outcome is returned.
  if (device == nullptr || project == nullptr) {
    if (target.disableButton) target.disableButton(ToolbarButton::Load);
    return {};
  }
  // Runs only after LoadOperation; the early returns before it skip reconnecting.
  auto reconnect = [&] {
    if (target.reconnectDevice) target.reconnectDevice(*device);
  };
  UserPrompts& prompts = ctx.prompts;
  const PromptTarget about = PromptTarget::Of(*device, ctx.settings.Port());
  switch (prompts.AskAbout(about, kBackupFirstQuestion, "Question", PromptIcon::Question,
                           PromptButtons::YesNoAbort, PromptAnswer::Yes)) {
    case PromptAnswer::Abort:
      return {};
    case PromptAnswer::Yes:
      // If the backup fails, the user chooses whether to load anyway (default Yes); with no
      // addProject the new entry is not added.
      if (auto entry = BackupOperation(ctx, device, Access::Asking())) {
        if (addProject) addProject(std::move(entry));
      } else if (prompts.Ask(kBackupFailedQuestion, "Error", PromptIcon::Error, PromptButtons::YesNo,
                             PromptAnswer::Yes) != PromptAnswer::Yes) {
        return {};
      }
      break;
    case PromptAnswer::No:
      if (prompts.Ask(kNoBackupQuestion, "Warning", PromptIcon::Warning, PromptButtons::YesNo,
                      PromptAnswer::No) != PromptAnswer::Yes)
        return {};
      break;
    default:
      // Closed without an answer: the load goes on.
      break;
  }
  // Any answer but Yes, a closed dialog included, stops before the controller is halted.
  if (prompts.AskAbout(PromptTarget::Of(*device, ctx.settings.Port()), kHaltQuestion, "Warning",
                       PromptIcon::Warning, PromptButtons::YesNo, PromptAnswer::No) != PromptAnswer::Yes)
    return {};

  LoadOutcome loaded = LoadOperation(ctx, project, device, Access::Asking());
  // A failed load skips the restart and the EEPROM check.
  if (!loaded) {
    reconnect();
    return loaded;
  }
  // A project with remanent files gets a hot restart, any other a cold one.
  if (!project->RemanentFiles().empty())
    restart.HotRestartMenuItemClick();
  else
    restart.ColdRestartMenuItemClick();

  bool enabled = false;
  // Flashing needs a successful check: it runs at once when EEPROM is enabled, or else when the
  // user agrees to enable it (default Yes).
  if (EepromCheck(ctx, *device, Access::Asking(), enabled)) {
    if (enabled || prompts.Ask(kEnableEepromQuestion, "Question", PromptIcon::Question, PromptButtons::YesNo,
                               PromptAnswer::Yes) == PromptAnswer::Yes)
      FlashOperation(ctx, device, Access::Asking());
  }
  reconnect();
  // The outcome is the load's alone; the check and the flash do not change it.
  return loaded;
}

}  // namespace corvane
