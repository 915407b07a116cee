/*
 * Tells the access loop's endings through an operation. OperationAccess is the loop's desk: it
 * uses the context's prompts, connection, settings and runner and the tile's state. Run turns the
 * loop's ending into a reported outcome. The free functions give the endings the operations share,
 * and OperationScope pauses the keep-alive's exchanges for the operation's life.
 */
#include "operations/AccessStep.h"

#include "discovery/ControllerRequests.h"
#include "discovery/DeviceModel.h"
#include "discovery/KeepAlive.h"

namespace corvane {

OperationAccess::OperationAccess(OperationContext& ctx, DeviceModel& device, const Access& access)
    : ctx_(ctx), device_(device), loop_(*this, access) {}

bool OperationAccess::AskCredentials(LoginCredentials& entered) {
  return ctx_.prompts.AskCredentials(&device_, entered.user, entered.password);
}

int OperationAccess::LogIn(const LoginCredentials& use, bool& granted) {
  return LoginToPlc(ctx_.com, device_.AddressText(), ctx_.settings.Port(), ctx_.settings.TimeoutMs(),
                    use.user, use.password, granted);
}

void OperationAccess::NoCredentials() {
  ctx_.runner.ReportOutcome(psFailed, kPasswordProtectionDetected, EndingKind::AccessRefused);
}

void OperationAccess::EndFailed() {
  // The tile becomes not connectable because the login, or the read after it, got no proper
  // answer.
  device_.SetConnectable(false);
  ctx_.runner.ReportOutcome(psFailed, kErrorOccurred);
}

void OperationAccess::LoginFailed() {
  EndFailed();
}

void OperationAccess::Denied(bool interactive) {
  if (interactive) ctx_.prompts.ShowMessage(kAccessDeniedMessage, "Error", PromptIcon::Error);
  // The tile stays connectable: the controller answered and only refused the credentials.
  device_.SetConnectable(true);
  ctx_.runner.ReportOutcome(psFailed, kAccessDenied, EndingKind::AccessRefused);
}

bool OperationAccess::Granted() {
  const std::string address = device_.AddressText();
  // A failed read of the program information returns false, which the loop reports as Ended.
  if (ctx_.keepAlive) ctx_.keepAlive->StartKeepAlive(address);
  TPlcInfoStruct info;
  if (ReadPlcInfo(ctx_.com, address, ctx_.settings.Port(), ctx_.settings.TimeoutMs(), info) != kRequestOk) {
    EndFailed();
    return false;
  }
  device_.SetConnectable(true);
  device_.SetProgramInfo(info);
  device_.SetHighlighted(true);
  return true;
}

void OperationAccess::StillRefused() {
  ctx_.runner.AddLogLine(kAccessStillRefused, true);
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
  // Only a controller the job may have left halted is probed; one that opens a channel and answers
  // a ping is left as it is.
  if (!MayBeLeftHalted(ctx.controllerLeft)) return;
  TSynZebLinkL3& com = ctx.com;
  if (OpenPlcChannel(com, device.AddressText(), ctx.settings.Port(), ctx.settings.TimeoutMs()) == 0 &&
      com.Ping())
    return;
  ctx.runner.AddLogLine(kStoppedAnsweringAfterHalt, true);
  ctx.controllerLeft = ControllerLeft::Unknown;
}

void EndWithError(OperationContext& ctx, DeviceModel& device) {
  // The probe comes before the tile is marked not connectable, and may first change controllerLeft
  // to Unknown.
  NoteSilenceAfterHalt(ctx, device);
  device.SetConnectable(false);
  ctx.runner.ReportOutcome(psFailed, kErrorOccurred);
}

void EndCanceled(OperationContext& ctx) {
  ctx.runner.ClearCancel();
  ctx.runner.ReportOutcome(psCanceled, kOperationCanceled);
}

bool OperationAccess::Run(const std::function<int()>& request) {
  int result = kRequestOk;
  switch (Send(request, result)) {
    case AccessEnd::Answered:
      // Answered with any result but 0, including a refusal after StillRefused, ends as an error;
      // an Ended outcome was already reported by the desk.
      if (result == kRequestOk) return true;
      EndWithError(ctx_, device_);
      return false;
    case AccessEnd::Ended:
      return false;
    case AccessEnd::Dismissed:
      EndDismissed(ctx_);
      return false;
  }
  // Reached only by a value outside the enum's three.
  return false;
}

bool RunControllerStep(OperationContext& ctx, DeviceModel& device, const Access& access,
                       const std::function<int()>& request) {
  return OperationAccess(ctx, device, access).Run(request);
}

}  // namespace corvane
