#include "operations/LoadOperation.h"

#include <exception>

#include "discovery/DeviceModel.h"
#include "operations/AccessStep.h"
#include "operations/ControllerOperations.h"
#include "operations/FailedFilesRetry.h"
#include "operations/JobScratch.h"
#include "operations/LoadVerification.h"
#include "operations/TransferEngine.h"

namespace corvane {
namespace {

constexpr RetryTexts kUploadRetryTexts{
    "UPLOADING OF %d FILES FAILED!", "%d FILES CANNOT BE STILL UPLOADED!",
    "%d FILES CANNOT BE STILL UPLOADED!\n\nDo you want to repeat the upload of these files again?"};

// A difference, or a controller that cannot be read back, fails the load: success means verified.
// The controller stays halted either way; nothing after a failed load restarts or flashes it.
bool VerifyPhase(OperationContext& ctx, TransferEngine& engine, DeviceModel& device, const LoadPlan& plan,
                 TransferMode mode, std::vector<VerifiedPart>& parts) {
  const int result =
      VerifyLoad(engine, ctx, plan, device.AddressText(), mode, plan.scratchFolder + "ReadBack/", parts);
  if (result == kContentCanceled) {
    EndCanceled(ctx);
    return false;
  }
  if (result != kVerified) {
    if (result == kVerifyReadFailed) NoteSilenceAfterHalt(ctx, device);
    ctx.runner.ReportOutcome(psFailed, kVerificationFailed);
    return false;
  }
  ctx.runner.SetState(psDone);
  ctx.runner.FinishProcess();
  return true;
}

bool UploadPhase(OperationContext& ctx, DeviceModel& device, const Access& access, const LoadPlan& plan,
                 std::vector<VerifiedPart>& verification) {
  OperationRunner& runner = ctx.runner;
  runner.SetState(psLoading);
  runner.LogTitle("PROJECT LOADING - ", device);

  OperationAccess loop(ctx, device, access);
  TransferEngine engine(ctx, &loop.GrantedLogin());
  StringList failed;
  TransferMode mode = ctx.transferMode;
  int retries = 0;
  auto fail = [&] {
    failed.clear();
    EndWithError(ctx, device);
    return false;
  };
  const auto upload = [&] {
    return engine.UploadContent(device.AddressText(), ctx.settings.Port(), ctx.settings.TimeoutMs(),
                                plan.root, mode, plan.utcBiasDifference, plan.diskFiles, plan.databoxFile,
                                plan.remanentFile, plan.tableFile, plan.programFile, failed,
                                plan.cardFolders);
  };
  for (;;) {
    int result = kContentDone;
    const AccessEnd ended = loop.Send(upload, result, [&] { failed.clear(); });
    if (ended != AccessEnd::Answered) {
      failed.clear();
      if (ended == AccessEnd::Dismissed) EndDismissed(ctx);
      return false;
    }
    if (result == kContentDone) break;
    if (result == kUploadDiskFailed && !failed.empty()) {
      if (RetryFailedFiles(ctx, kUploadRetryTexts, access.interactive, failed.size(), retries, mode))
        continue;
      return fail();
    }
    if (result == kUploadDiskFailed) return fail();
    if (result == kUploadNoSpace) {
      // The card has no room for what is left; a retry would fail the same way.
      failed.clear();
      runner.ReportOutcome(psFailed, engine.NoSpaceReason(), EndingKind::NoSpace);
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
    return VerifyPhase(ctx, engine, device, plan, mode, verification);
  }
  // Whoever reads the log later must see that nothing checked what the controller now holds.
  runner.AddLogLine("VERIFICATION SWITCHED OFF: WHAT WAS LOADED WAS NOT READ BACK", true);
  runner.SetState(psDone);
  runner.FinishProcess();
  return true;
}

}  // namespace

LoadOutcome LoadOperation(OperationContext& ctx, const TKeloProject* project, DeviceModel* device,
                          const Access& access) {
  OperationRunner& runner = ctx.runner;
  const OperationScope scope(ctx);
  runner.ShowProgress();
  LoadOutcome outcome;
  if (project == nullptr) {
    runner.FailBeforeTitle(kNoProjectSelected);
    return outcome;
  }
  if (device == nullptr) {
    runner.FailBeforeTitle(kNoDeviceSelected, EndingKind::NoDevice);
    return outcome;
  }
  try {
    // Extraction and read-back in a folder of this job's own: another job on the same data folder
    // must never send or verify against this project, nor this job against another's.
    const JobScratch scratch(ctx.dataFolder,
                             [&runner](const std::string& line) { runner.AddLogLine(line, false); });
    LoadPlan plan;
    plan.scratchFolder = scratch.Path();
    if (!PrepareLoad(ctx, *project, *device, access, plan)) return outcome;
    // The last point at which a stop leaves the controller as it was; the halt cannot be stopped.
    if (ctx.StopRequested()) throw OperationStopped();
    if (!HaltPhase(ctx, *device, access)) return outcome;
    outcome.loaded = UploadPhase(ctx, *device, access, plan, outcome.verification);
  } catch (const OperationStopped&) {
    EndCanceled(ctx);
  } catch (const std::exception& error) {
    runner.ReportOutcome(psFailed, error.what());
  }
  return outcome;
}

}  // namespace corvane
