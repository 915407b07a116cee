#include "operations/LoadOperation.h"

#include <cstdio>
#include <exception>

#include "discovery/DeviceModel.h"
#include "operations/AccessStep.h"
#include "operations/ControllerOperations.h"
#include "operations/LoadVerification.h"
#include "operations/RetryDots.h"
#include "operations/TransferEngine.h"

namespace corvane {
namespace {

// A difference, or a controller that cannot be read back, fails the load: success means verified.
// The controller stays halted either way; nothing after a failed load restarts or flashes it.
bool VerifyPhase(OperationContext& ctx, TransferEngine& engine, DeviceModel& device, const LoadPlan& plan,
                 TransferMode mode) {
  const int result = VerifyLoad(engine, ctx, plan, device.AddressText(), mode, ctx.dataFolder + "ReadBack/");
  if (result == kContentCanceled) {
    EndCanceled(ctx);
    return false;
  }
  if (result != kVerified) {
    ctx.runner.ReportOutcome(psFailed, kVerificationFailed);
    return false;
  }
  ctx.runner.SetState(psDone);
  ctx.runner.FinishProcess();
  return true;
}

bool UploadPhase(OperationContext& ctx, DeviceModel& device, bool interactive, const std::string& user,
                 const std::string& password, const LoadPlan& plan) {
  OperationRunner& runner = ctx.runner;
  runner.SetState(psLoading);
  runner.LogTitle("PROJECT LOADING - ", device);

  Credentials login;
  TransferEngine engine(ctx, &login);
  StringList failed;
  TransferMode mode = ctx.transferMode;
  int retries = 0;
  auto fail = [&] {
    failed.clear();
    EndWithError(ctx, device);
    return false;
  };
  auto retry = [&] {
    mode = TransferMode::Slow;
    ++retries;
  };
  for (;;) {
    const int result = engine.UploadContent(device.AddressText(), ctx.settings.Port(), ctx.settings.TimeoutMs(),
                                            plan.root, mode, plan.utcBiasDifference, plan.diskFiles, plan.databoxFile,
                                            plan.remanentFile, plan.tableFile, plan.programFile, failed);
    if (result == kContentDone) break;
    if (result == kUploadDiskFailed && !failed.empty()) {
      const int n = static_cast<int>(failed.size());
      char text[128];
      if (retries == 0) {
        std::snprintf(text, sizeof text, "UPLOADING OF %d FILES FAILED!", n);
        runner.AddLogLine(text, true);
        LogTryingAgain(runner);
        retry();
        continue;
      }
      std::snprintf(text, sizeof text, "%d FILES CANNOT BE STILL UPLOADED!", n);
      runner.AddLogLine(text, true);
      if (interactive) {
        const int line = runner.AddLogLine("CONTINUE? ");
        char question[256];
        std::snprintf(question, sizeof question,
                      "%d FILES CANNOT BE STILL UPLOADED!\n\nDo you want to repeat the upload of these files again?", n);
        const PromptAnswer answer =
            ctx.prompts.Ask(question, "Error", PromptIcon::Error, PromptButtons::YesNo, PromptAnswer::Yes);
        if (answer == PromptAnswer::Yes) {
          runner.AddLogLine("YES", false, line);
          retry();
          continue;
        }
        if (answer == PromptAnswer::No) runner.AddLogLine("NO", false, line);
        return fail();
      }
      if (retries < 3) {
        LogTryingAgain(runner);
        retry();
        continue;
      }
      return fail();
    }
    if (result == kUploadDiskFailed) return fail();
    if (result == kContentAccessDenied) {
      const AccessOutcome access = ResolveAccess(ctx, device, interactive, user, password, &login);
      failed.clear();
      if (access == AccessOutcome::Granted) continue;
      if (access == AccessOutcome::Dismissed) EndDismissed(ctx);
      return false;
    }
    if (result == kContentCanceled) {
      failed.clear();
      EndCanceled(ctx);
      return false;
    }
    return fail();
  }
  if (ctx.verifyAfterLoad) {
    // The upload's own phase ends here; the verification reports in a phase of its own.
    runner.FinishProcess();
    return VerifyPhase(ctx, engine, device, plan, mode);
  }
  runner.SetState(psDone);
  runner.FinishProcess();
  return true;
}

}  // namespace

bool LoadOperation(OperationContext& ctx, const TKeloProject* project, DeviceModel* device, bool interactive,
                   const std::string& user, const std::string& password) {
  OperationRunner& runner = ctx.runner;
  const OperationScope scope(ctx);
  runner.ShowProgress();
  if (project == nullptr) {
    runner.FailBeforeTitle(kNoProjectSelected);
    return false;
  }
  if (device == nullptr) {
    runner.FailBeforeTitle(kNoDeviceSelected);
    return false;
  }
  try {
    LoadPlan plan;
    if (!PrepareLoad(ctx, *project, *device, interactive, user, password, plan)) return false;
    if (!HaltPhase(ctx, *device, interactive, user, password)) return false;
    return UploadPhase(ctx, *device, interactive, user, password, plan);
  } catch (const std::exception& error) {
    runner.ReportOutcome(psFailed, error.what());
    return false;
  }
}

}  // namespace corvane
