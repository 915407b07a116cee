#include "operations/AccessStep.h"

#include "discovery/ControllerRequests.h"
#include "discovery/DeviceModel.h"
#include "discovery/KeepAlive.h"

namespace corvane {

AccessOutcome ResolveAccess(OperationContext& ctx, DeviceModel& device, bool interactive,
                            const std::string& user, const std::string& password, Credentials* granted) {
  OperationRunner& runner = ctx.runner;
  if (!interactive && (user.empty() || password.empty())) {
    runner.ReportOutcome(psFailed, kPasswordProtectionDetected, EndingKind::AccessRefused);
    return AccessOutcome::Failed;
  }
  std::string enteredUser = user;
  std::string enteredPassword = password;
  const bool confirmed = (!user.empty() && !password.empty()) ||
                         ctx.prompts.AskCredentials(&device, enteredUser, enteredPassword);
  if (!confirmed) return AccessOutcome::Dismissed;

  const std::string address = device.AddressText();
  bool accessGranted = false;
  const int login = LoginToPlc(ctx.com, address, ctx.settings.Port(), ctx.settings.TimeoutMs(), enteredUser,
                               enteredPassword, accessGranted);
  if (login != kRequestOk) {
    device.SetConnectable(false);
    runner.ReportOutcome(psFailed, kErrorOccurred);
    return AccessOutcome::Failed;
  }
  if (!accessGranted) {
    if (interactive) ctx.prompts.ShowMessage(kAccessDeniedMessage, "Error", PromptIcon::Error);
    device.SetConnectable(true);
    runner.ReportOutcome(psFailed, kAccessDenied, EndingKind::AccessRefused);
    return AccessOutcome::Failed;
  }
  if (ctx.keepAlive) ctx.keepAlive->StartKeepAlive(address);
  TPlcInfoStruct info;
  if (ReadPlcInfo(ctx.com, address, ctx.settings.Port(), ctx.settings.TimeoutMs(), info) != kRequestOk) {
    device.SetConnectable(false);
    runner.ReportOutcome(psFailed, kErrorOccurred);
    return AccessOutcome::Failed;
  }
  device.SetConnectable(true);
  device.SetProgramInfo(info);
  device.SetHighlighted(true);
  if (granted) *granted = Credentials{enteredUser, enteredPassword};
  return AccessOutcome::Granted;
}

OperationScope::OperationScope(OperationContext& ctx) : keepAlive_(ctx.keepAlive) {
  if (keepAlive_) keepAlive_->BeginOperation();
}

OperationScope::~OperationScope() {
  if (keepAlive_) keepAlive_->EndOperation();
}

void EndDismissed(OperationContext& ctx) {
  ctx.runner.ReportOutcome(psCanceled, kOperationCanceled);
}

void NoteSilenceAfterHalt(OperationContext& ctx, const DeviceModel& device) {
  if (!MayBeLeftHalted(ctx.controllerLeft)) return;
  TSynZebLinkL3& com = ctx.com;
  if (OpenPlcChannel(com, device.AddressText(), ctx.settings.Port(), ctx.settings.TimeoutMs()) == 0 &&
      com.Ping())
    return;
  ctx.runner.AddLogLine(kStoppedAnsweringAfterHalt, true);
  ctx.controllerLeft = ControllerLeft::Unknown;
}

void EndWithError(OperationContext& ctx, DeviceModel& device) {
  NoteSilenceAfterHalt(ctx, device);
  device.SetConnectable(false);
  ctx.runner.ReportOutcome(psFailed, kErrorOccurred);
}

void EndCanceled(OperationContext& ctx) {
  ctx.runner.ClearCancel();
  ctx.runner.ReportOutcome(psCanceled, kOperationCanceled);
}

bool RunControllerStep(OperationContext& ctx, DeviceModel& device, bool interactive, const std::string& user,
                       const std::string& password, const std::function<int()>& request,
                       Credentials* granted) {
  for (int logins = 0;; ++logins) {
    const int result = request();
    if (result == kRequestOk) return true;
    if (result != kRequestAccessDenied) {
      EndWithError(ctx, device);
      return false;
    }
    // A controller that grants every login and still refuses the request would keep us here forever.
    if (logins == kMaxLoginsPerStep) {
      ctx.runner.AddLogLine(kAccessStillRefused, true);
      EndWithError(ctx, device);
      return false;
    }
    switch (ResolveAccess(ctx, device, interactive, user, password, granted)) {
      case AccessOutcome::Granted:
        continue;
      case AccessOutcome::Failed:
        return false;
      case AccessOutcome::Dismissed:
        EndDismissed(ctx);
        return false;
    }
  }
}

}  // namespace corvane
