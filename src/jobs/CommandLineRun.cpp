#include "jobs/CommandLineRun.h"

#include <sys/stat.h>

#include "discovery/ControllerRequests.h"
#include "discovery/DeviceTileData.h"
#include "discovery/QueryAddress.h"
#include "jobs/ExitCodes.h"
#include "operations/BackupOperation.h"
#include "operations/CompareOperation.h"
#include "operations/ComparisonRender.h"
#include "operations/ControllerOperations.h"
#include "operations/LoadCommand.h"
#include "operations/LoadOperation.h"
#include "projects/KeloUtils.h"

namespace corvane {
namespace {

JobResult EndedAt(JobOutcome outcome, const char* step) {
  JobResult result;
  result.outcome = outcome;
  result.step = step;
  return result;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// How an operation that returned failure ended, from the runner's last ending.
JobResult Ended(const OperationContext& ctx, const char* step) {
  const ProgressState state = ctx.runner.LastOutcomeState();
  const std::string message = ctx.runner.LastOutcomeMessage();
  JobOutcome outcome = JobOutcome::Failed;
  if (state == psCanceled || ctx.runner.CancelPending())
    outcome = JobOutcome::Canceled;
  else if (message == kPasswordProtectionDetected || message == kAccessDenied || message == "Password protection!")
    outcome = JobOutcome::AccessRefused;
  else if (message == kNoDeviceSelected)
    outcome = JobOutcome::NoDevice;
  return EndedAt(outcome, step);
}

}  // namespace

int JobExitCode(const JobResult& result) {
  switch (result.outcome) {
    case JobOutcome::NothingRequested:
    case JobOutcome::Succeeded: return kExitSuccess;
    case JobOutcome::Differs: return kExitDiffers;
    case JobOutcome::NoDevice: return kExitUsage;
    case JobOutcome::DeviceNotFound: return kExitDeviceNotFound;
    case JobOutcome::AccessRefused: return kExitAccess;
    case JobOutcome::Canceled: return kExitCanceled;
    case JobOutcome::Failed: return kExitOperationFailed;
  }
  return kExitOperationFailed;
}

std::string ResolveLoadPath(const std::string& path, const std::string& currentFolder,
                            const std::string& programFolder) {
  if (path.empty() || path[0] == '/') return path;
  auto join = [&path](const std::string& folder) {
    return folder.empty() || folder.back() == '/' ? folder + path : folder + "/" + path;
  };
  if (!currentFolder.empty() && Exists(join(currentFolder))) return join(currentFolder);
  if (!programFolder.empty()) return join(programFolder);
  return path;
}

const char* JobOutcomeName(JobOutcome outcome) {
  switch (outcome) {
    case JobOutcome::NothingRequested: return "nothing requested";
    case JobOutcome::Succeeded: return "succeeded";
    case JobOutcome::Differs: return "differs";
    case JobOutcome::NoDevice: return "no device";
    case JobOutcome::DeviceNotFound: return "device not found";
    case JobOutcome::AccessRefused: return "access refused";
    case JobOutcome::Canceled: return "canceled";
    case JobOutcome::Failed: return "failed";
  }
  return "failed";
}

namespace {

JobResult RunSteps(const JobSettings& job, CommandLineEnvironment& env, JobResult& record) {
  OperationContext& ctx = env.ctx;
  auto stop = [&env] { return env.stopRequested && env.stopRequested(); };
  auto canceled = [&record](const char* step) {
    record.steps.push_back({step, JobOutcome::Canceled, "canceled before the step began"});
    return EndedAt(JobOutcome::Canceled, step);
  };
  auto ended = [&ctx, &record](const char* step) {
    JobResult result = Ended(ctx, step);
    record.steps.push_back({step, result.outcome, ctx.runner.LastOutcomeMessage()});
    return result;
  };
  // A step that succeeds reports no ending of its own; the runner's last one may be older.
  auto succeeded = [&record](const char* step) { record.steps.push_back({step, JobOutcome::Succeeded, ""}); };
  try {
    ScanProjectFolders(env.projects, env.folders, true, true);
  } catch (...) {
    // The list is a convenience here; the job does not depend on it.
  }
  if (job.portText) env.fields.SetPortText(*job.portText);
  if (job.timeoutText) env.fields.SetTimeoutText(*job.timeoutText);
  if (job.excludeMasks) ctx.excludeMasks = *job.excludeMasks;
  if (job.transferMode) ctx.transferMode = *job.transferMode;
  if (job.verifyAfterLoad) ctx.verifyAfterLoad = *job.verifyAfterLoad;
  const bool interactive = job.interactive;

  DeviceModel* device = nullptr;
  for (const std::string& address : job.addresses) {
    if (!IsHostValid(address)) continue;
    TDiscoveredPLC answer;
    const int found = QueryAddress(address, ctx.settings.Port(), answer, ctx.settings.TimeoutMs(), ctx.requestWait);
    if (found < kQueryFound) {
      if (env.showError) env.showError("No device with such IP address was found\n(" + address + ")", "");
      record.steps.push_back(
          {"search", JobOutcome::DeviceNotFound, "No device with such IP address was found (" + address + ")"});
      return EndedAt(JobOutcome::DeviceNotFound, "search");
    }
    FillDeviceModel(env.device, answer, ctx.com, ctx.settings.Port(), ctx.settings.TimeoutMs());
    env.device.SetHighlighted(true);
    device = &env.device;
    record.deviceFound = true;
  }

  const std::string& user = job.userName;
  const std::string& password = job.password;
  if (job.backup) {
    if (stop()) return canceled("backup");
    auto entry = BackupOperation(ctx, device, interactive, user, password);
    if (!entry) return ended("backup");
    succeeded("backup");
    record.archivePath = entry->FullPath();
    AddProjectItem(env.projects, std::move(entry));
    ScanProjectFolders(env.projects, env.folders, false, false);
  }
  if (job.compare) {
    if (stop()) return canceled("compare");
    TKeloProject project(ctx.dataFolder);
    project.SetFileName(ResolveLoadPath(job.comparePath, env.currentFolder, env.folders.programFolder));
    CompareOptions options;
    options.data = job.compareData;
    record.comparison = CompareOperation(ctx, &project, device, interactive, user, password, options);
    if (!record.comparison) return ended("compare");
    // A difference is what the comparison found, not a failure of it: the job goes on.
    const bool differs = record.comparison->Differs();
    record.steps.push_back(
        {"compare", differs ? JobOutcome::Differs : JobOutcome::Succeeded, VerdictLine(*record.comparison)});
  }
  bool flash = job.flashEeprom;
  if (job.load) {
    if (stop()) return canceled("load");
    auto project = std::make_unique<TKeloProject>(ctx.dataFolder);
    project->SetFileName(ResolveLoadPath(job.loadPath, env.currentFolder, env.folders.programFolder));
    const std::size_t index = AddProjectItem(env.projects, std::move(project));
    const TKeloProject& selected = env.projects.At(index);
    const bool loaded = LoadOperation(ctx, &selected, device, interactive, user, password);
    record.verification = ctx.verification;
    if (!loaded) return ended("load");
    succeeded("load");
    bool enabled = false;
    if (stop()) return canceled("EEPROM check");
    if (!EepromCheck(ctx, *device, interactive, user, password, EepromCheckStyle::CommandLine, enabled))
      return ended("EEPROM check");
    succeeded("EEPROM check");
    if (enabled) flash = true;
  }
  if (flash) {
    if (stop()) return canceled("flash");
    if (!FlashOperation(ctx, device, interactive, user, password)) return ended("flash");
    succeeded("flash");
  }
  if (job.setClock) {
    if (stop()) return canceled("clock");
    if (!SetRtcOperation(ctx, device, interactive, user, password)) return ended("clock");
    succeeded("clock");
  }
  if (job.restart) {
    if (stop()) return canceled("restart");
    if (!RestartOperation(ctx, device, job.restartKind, user, password, interactive)) return ended("restart");
    succeeded("restart");
  }
  if (!job.ActionRequested()) return EndedAt(JobOutcome::NothingRequested, "");
  // The window stays open with the report for a person to read; the console ends anyway.
  if (record.comparison && record.comparison->Differs()) return EndedAt(JobOutcome::Differs, "compare");
  JobResult result = EndedAt(JobOutcome::Succeeded, "");
  if (job.terminateAtEnd) {
    if (env.wait) env.wait(2000);
    result.terminate = true;
  }
  return result;
}

}  // namespace

JobResult CommandLineRun(const JobSettings& job, CommandLineEnvironment& env) {
  JobResult record;
  JobResult result = RunSteps(job, env, record);
  result.deviceFound = record.deviceFound;
  result.steps = std::move(record.steps);
  result.archivePath = std::move(record.archivePath);
  result.verification = std::move(record.verification);
  result.comparison = std::move(record.comparison);
  return result;
}

}  // namespace corvane
