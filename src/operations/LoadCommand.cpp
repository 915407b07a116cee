#include "operations/LoadCommand.h"

#include "discovery/ControllerRequests.h"
#include "discovery/DeviceModel.h"
#include "discovery/KeepAlive.h"
#include "operations/AccessStep.h"
#include "operations/BackupOperation.h"
#include "operations/ControllerOperations.h"
#include "operations/LoadOperation.h"

namespace corvane {
namespace {

int ReadEeprom(OperationContext& ctx, DeviceModel& device, bool& enabled) {
  return ReadEepromState(ctx.com, device.AddressText(), ctx.settings.Port(), ctx.settings.TimeoutMs(),
                         enabled);
}

// The access step of the check. True when access was granted and the state read again.
bool EepromAccess(OperationContext& ctx, DeviceModel& device, bool interactive, const std::string& user,
                  const std::string& password, EepromCheckStyle style, bool& enabled) {
  OperationRunner& runner = ctx.runner;
  if (style == EepromCheckStyle::CommandLine && !interactive && (user.empty() || password.empty())) {
    runner.ReportOutcome(psFailed, "Password protection!", EndingKind::AccessRefused);
    return false;
  }
  std::string u = user;
  std::string p = password;
  const bool skipDialog = style == EepromCheckStyle::CommandLine && !user.empty() && !password.empty();
  if (!skipDialog && !ctx.prompts.AskCredentials(&device, u, p)) {
    EndDismissed(ctx);
    return false;
  }
  bool granted = false;
  if (LoginToPlc(ctx.com, device.AddressText(), ctx.settings.Port(), ctx.settings.TimeoutMs(), u, p,
                 granted) != kRequestOk) {
    EndWithError(ctx, device);
    return false;
  }
  if (!granted) {
    if (style == EepromCheckStyle::Toolbar || interactive)
      ctx.prompts.ShowMessage(kAccessDeniedMessage, "Error", PromptIcon::Error);
    device.SetConnectable(true);
    runner.ReportOutcome(psFailed, kAccessDenied, EndingKind::AccessRefused);
    return false;
  }
  if (ctx.keepAlive) ctx.keepAlive->StartKeepAlive(device.AddressText());
  TPlcInfoStruct info;
  if (ReadPlcInfo(ctx.com, device.AddressText(), ctx.settings.Port(), ctx.settings.TimeoutMs(), info) !=
          kRequestOk ||
      ReadEeprom(ctx, device, enabled) != kRequestOk) {
    EndWithError(ctx, device);
    return false;
  }
  device.SetConnectable(true);
  device.SetProgramInfo(info);
  device.SetHighlighted(true);
  return true;
}

}  // namespace

bool EepromCheck(OperationContext& ctx, DeviceModel& device, bool interactive, const std::string& user,
                 const std::string& password, EepromCheckStyle style, bool& enabled) {
  OperationRunner& runner = ctx.runner;
  const OperationScope scope(ctx);
  runner.ShowProgress();
  runner.SetState(psFlashing);
  runner.AddLogLine("CHECKING EEPROM", true);
  runner.AddLogLine(kShortRuleLine);
  runner.SetProgressMax(1);
  runner.SetProgressPosition(0);
  const int result = ReadEeprom(ctx, device, enabled);
  if (result == kRequestAccessDenied) {
    if (!EepromAccess(ctx, device, interactive, user, password, style, enabled)) return false;
  } else if (result != kRequestOk) {
    EndWithError(ctx, device);
    return false;
  }
  runner.AddLogLine(enabled ? "EEPROM IS ENABLED" : "EEPROM IS DISABLED", true);
  runner.SetState(psDone);
  runner.FinishProcess();
  return true;
}

LoadOutcome LoadProjectToolButtonClick(OperationContext& ctx, const ToolbarTarget& target,
                                       const TKeloProject* project, RestartChoice& restart,
                                       const AddProjectFunction& addProject) {
  DeviceModel* device = target.selected;
  if (device == nullptr || project == nullptr) {
    if (target.disableButton) target.disableButton(ToolbarButton::Load);
    return {};
  }
  auto reconnect = [&] {
    if (target.reconnectDevice) target.reconnectDevice(*device);
  };
  UserPrompts& prompts = ctx.prompts;
  switch (prompts.Ask(kBackupFirstQuestion, "Question", PromptIcon::Question, PromptButtons::YesNoAbort,
                      PromptAnswer::Yes)) {
    case PromptAnswer::Abort:
      return {};
    case PromptAnswer::Yes:
      if (auto entry = BackupOperation(ctx, device, true, "", "")) {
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
  if (prompts.Ask(kHaltQuestion, "Warning", PromptIcon::Warning, PromptButtons::YesNo, PromptAnswer::No) !=
      PromptAnswer::Yes)
    return {};

  LoadOutcome loaded = LoadOperation(ctx, project, device, true, "", "");
  if (!loaded) {
    reconnect();
    return loaded;
  }
  if (!project->RemanentFiles().empty())
    restart.HotRestartMenuItemClick();
  else
    restart.ColdRestartMenuItemClick();

  bool enabled = false;
  if (EepromCheck(ctx, *device, true, "", "", EepromCheckStyle::Toolbar, enabled)) {
    if (enabled || prompts.Ask(kEnableEepromQuestion, "Question", PromptIcon::Question, PromptButtons::YesNo,
                               PromptAnswer::Yes) == PromptAnswer::Yes)
      FlashOperation(ctx, device, true, "", "");
  }
  reconnect();
  return loaded;
}

}  // namespace corvane
