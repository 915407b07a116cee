#include "jobs/CommandLineRun.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/HostValid.h"
#include "discovery/ControllerRequests.h"
#include "discovery/DeviceTileData.h"
#include "discovery/LineQuery.h"
#include "discovery/QueryAddress.h"
#include "jobs/JobSteps.h"
#include "jobs/StepNames.h"
#include "jobs/StepRun.h"
#include "operations/OperationRunner.h"
#include "protocol/ChannelSettings.h"
#include "protocol/ErrorCodes.h"

namespace corvane {
namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A controller that answered the search's first request but gave no identification may be one
// that refuses every service to this computer: that is refused access, not a missing controller.
bool RefusesEveryService(int found, OperationContext& ctx, const std::string& address) {
  if (found != kQueryNoSecondAnswer && found != kQueryAnswerRejected) return false;
  TSynZebLinkL3& com = ctx.com;
  if (OpenPlcChannel(com, address, ctx.settings.Port(), ctx.settings.TimeoutMs()) != 0) return false;
  com.LastError = 0;
  return !com.Identify(1) && com.LastError == err::AccessRefused;
}

// A controller on a line of its own (serial, USB, tunnel) is not searched by address: the job asks
// the one on the line for its texts and takes it as found when it answers. False when the job ended
// there.
bool FindOnLine(const JobSettings& job, CommandLineEnvironment& env, StepRun& run, JobResult& record) {
  OperationContext& ctx = env.ctx;
  TSynZebLinkL3& com = ctx.com;
  const std::string place = ChannelPlace(job.channel, "");
  TDiscoveredPLC answer;
  const int found = QueryLine(com, ctx.settings.Port(), ctx.settings.TimeoutMs(), answer);
  if (found != kLineFound) {
    const bool refused = found == kLineAccessDenied;
    const std::string what =
        refused ? "The device on this line refuses access" : "No device answered on this line";
    if (env.showError) env.showError(what + "\n(" + place + ")", "");
    ctx.runner.AddLogLine("NO CONTROLLER ANSWERED ON " + std::string(ChannelKindOf(job.channel.name).word) +
                              " (" + place + ")" +
                              (com.LastErrorText.empty() ? std::string() : ": " + com.LastErrorText) + " (" +
                              std::to_string(com.LastError) + ")",
                          true);
    const JobOutcome outcome = refused ? JobOutcome::AccessRefused : JobOutcome::DeviceNotFound;
    record.steps.push_back({kStepSearch, outcome, what + " (" + place + ")"});
    record.EndAt(outcome, kStepSearch);
    return false;
  }
  FillDeviceModel(env.device, answer, com, ctx.settings.Port(), ctx.settings.TimeoutMs());
  // The line names the controller where an address would.
  env.device.SetIpAddress(place);
  env.device.SetHighlighted(true);
  run.device = &env.device;
  record.deviceFound = true;
  return true;
}

// Why `host` is no address the search can take: the resolver's own words for a name that does not
// resolve.
std::string HostProblem(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  const int resolved = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (resolved == 0) {
    freeaddrinfo(found);
    return "the host name " + host + " resolves, but not as an IPv4 address the search can use";
  }
  return "the host name " + host + " does not resolve (" + gai_strerror(resolved) + ")";
}

// A project file the job names that is missing or unreadable is found here, before the first
// request: otherwise the controller would be searched (and a backup before the load made) for a
// job that cannot end well. False when the job ended there.
bool ProjectFilesReadable(const JobSettings& job, CommandLineEnvironment& env, JobResult& record) {
  for (const JobStep& step : JobSteps()) {
    if (step.value != StepValue::Project || !job.Requested(step.name)) continue;
    const std::string path =
        ResolveLoadPath(job.Value(step.name), env.currentFolder, env.folders.programFolder);
    struct stat st {};
    std::string problem;
    if (::stat(path.c_str(), &st) != 0)
      problem = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
      problem = "it is a folder";
    else if (::access(path.c_str(), R_OK) != 0)
      problem = std::strerror(errno);
    if (problem.empty()) continue;
    const std::string text = "the project " + path + " cannot be read (" + problem + ")";
    // The console says it in its last line; the window in a message box.
    if (env.showError && !job.console)
      env.showError("The project cannot be read:\n" + path + "\n(" + problem + ")", "");
    env.ctx.runner.AddLogLine("PROJECT FILE NOT READABLE: " + path + " (" + problem + ")", true);
    record.steps.push_back({step.name, JobOutcome::MissingInput, text});
    record.EndAt(JobOutcome::MissingInput, step.name);
    return false;
  }
  return true;
}

}  // namespace

JobOutcome OutcomeOfLastEnding(const OperationContext& ctx) {
  if (ctx.runner.CancelPending()) return JobOutcome::Canceled;
  return OutcomeOfFailedEnding(ctx.runner.LastEndingKind());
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

bool StepRun::StopRequested() const {
  return env.stopRequested && env.stopRequested();
}

bool StepRun::Canceled(const char* step) {
  record.steps.push_back({step, JobOutcome::Canceled, "canceled before the step began"});
  record.EndAt(JobOutcome::Canceled, step);
  return false;
}

bool StepRun::Ended(const char* step) {
  const JobOutcome outcome = OutcomeOfLastEnding(env.ctx);
  record.steps.push_back({step, outcome, env.ctx.runner.LastOutcomeMessage()});
  record.EndAt(outcome, step);
  return false;
}

void StepRun::Succeeded(const char* step) {
  record.steps.push_back({step, JobOutcome::Succeeded, ""});
}

namespace {

// Fills in `record` as the steps run, its ending included. The settings are the job's own copy:
// the device's row may still change where its backups go.
void RunSteps(JobSettings job, CommandLineEnvironment& env, JobResult& record) {
  OperationContext& ctx = env.ctx;
  try {
    TakeOverProjects(env.folders);
  } catch (...) {
    // The projects kept next to the program are a convenience here; the job does not depend on them.
  }
  if (job.portText) env.fields.SetPortText(*job.portText);
  if (job.timeoutText) env.fields.SetTimeoutText(*job.timeoutText);
  if (job.excludeMasks) ctx.excludeMasks = *job.excludeMasks;
  if (job.transferMode) ctx.transferMode = *job.transferMode;
  if (job.verifyAfterLoad) ctx.verifyAfterLoad = *job.verifyAfterLoad;
  ctx.loadDataOnly = job.dataOnly;
  // What cannot be canceled through the stop byte (an extraction, the checks before a halt, the
  // history's lock) asks the job's own stop request.
  if (env.stopRequested) ctx.stopRequested = env.stopRequested;

  StepRun run{job, env, record};
  if (!ProjectFilesReadable(job, env, record)) return;
  if (!job.channel.Addressed() && job.ActionRequested())
    if (!FindOnLine(job, env, run, record)) return;
  for (const std::string& address : job.addresses) {
    if (!IsHostValid(address)) {
      // The window ignores such an /IP, as it always has; a job without one says what it was given.
      if (!job.console) continue;
      const std::string problem = HostProblem(address);
      ctx.runner.AddLogLine("NO CONTROLLER SEARCHED: " + problem, true);
      record.steps.push_back({kStepSearch, JobOutcome::DeviceNotFound, problem});
      return record.EndAt(JobOutcome::DeviceNotFound, kStepSearch);
    }
    TDiscoveredPLC answer;
    int searchRepeats = 0;
    const int found = QueryAddress(address, ctx.settings.Port(), answer, ctx.settings.TimeoutMs(),
                                   ctx.requestWait, SystemSockets(), &searchRepeats);
    record.repeatedRequests += static_cast<uint32_t>(searchRepeats);
    if (found < kQueryFound && RefusesEveryService(found, ctx, address)) {
      const std::string text = "The device at this IP address refuses access\n(" + address + ")";
      if (env.showError) env.showError(text, "");
      ctx.runner.AddLogLine("THE PLC AT " + address + " ANSWERS, BUT REFUSES ACCESS TO EVERY REQUEST", true);
      record.steps.push_back({kStepSearch, JobOutcome::AccessRefused,
                              "The device at this IP address refuses access (" + address + ")"});
      return record.EndAt(JobOutcome::AccessRefused, kStepSearch);
    }
    if (found < kQueryFound) {
      if (env.showError) env.showError("No device with such IP address was found\n(" + address + ")", "");
      const std::string where = address + ":" + std::to_string(ctx.settings.Port());
      ctx.runner.AddLogLine("NO CONTROLLER ANSWERED AT " + where + " WITHIN " +
                                std::to_string(ctx.settings.TimeoutMs()) + " MS",
                            true);
      record.steps.push_back({kStepSearch, JobOutcome::DeviceNotFound,
                              "No device with such IP address was found (" + where + ")"});
      return record.EndAt(JobOutcome::DeviceNotFound, kStepSearch);
    }
    FillDeviceModel(env.device, answer, ctx.com, ctx.settings.Port(), ctx.settings.TimeoutMs());
    env.device.SetHighlighted(true);
    run.device = &env.device;
    record.deviceFound = true;
  }
  if (env.deviceFound && run.device != nullptr)
    if (const std::string refusal = env.deviceFound(*run.device, job); !refusal.empty()) {
      if (env.showError) env.showError(refusal, "");
      ctx.runner.AddLogLine(refusal, true);
      record.steps.push_back({kStepSearch, JobOutcome::Failed, refusal});
      return record.EndAt(JobOutcome::Failed, kStepSearch);
    }

  for (const JobStep& step : JobSteps()) {
    if (!job.Requested(step.name) && run.added.count(step.name) == 0) continue;
    if (run.StopRequested()) {
      run.Canceled(step.name);
      return;
    }
    run.value = job.Value(step.name);
    if (!step.run(run)) return;
  }
  if (!job.ActionRequested()) return record.EndAt(JobOutcome::NothingRequested, "");
  // The window stays open with the report for a person to read; the console ends anyway.
  if (record.comparison && record.comparison->Differs())
    return record.EndAt(JobOutcome::Differs, kStepCompare);
  record.EndAt(JobOutcome::Succeeded, "");
  if (job.terminateAtEnd) {
    if (env.wait) env.wait(2000);
    record.terminate = true;
  }
}

}  // namespace

JobResult CommandLineRun(const JobSettings& job, CommandLineEnvironment& env) {
  OperationRunner& runner = env.ctx.runner;
  env.ctx.controllerLeft = ControllerLeft::Untouched;
  const std::size_t warningsBefore = runner.Warnings().size();
  // The job's stop request is the context's while the job runs (it may not outlive the job).
  const std::function<bool()> previousStop = env.ctx.stopRequested;
  JobResult result;
  // The protocol object may have served earlier jobs (the window's): only this job's count.
  const uint32_t repeatedBefore = env.ctx.com.RepeatedRequests.load();
  // The job's channel is the object's while the job runs; the window's requests go their own way after.
  const ChannelSettings previousChannel = env.ctx.com.RequestChannel;
  env.ctx.com.RequestChannel = job.channel;
  RunSteps(job, env, result);
  if (!(previousChannel == job.channel)) {
    env.ctx.com.CloseChannel();
    env.ctx.com.RequestChannel = previousChannel;
  }
  result.repeatedRequests += env.ctx.com.RepeatedRequests.load() - repeatedBefore;
  if (result.repeatedRequests > 0)
    env.ctx.runner.AddLogLine(std::to_string(result.repeatedRequests) +
                              " REQUESTS HAD TO BE SENT AGAIN: REPLIES WERE LOST OR LATE");
  env.ctx.stopRequested = previousStop;
  result.controllerLeft = env.ctx.controllerLeft;
  result.restartSkipped = job.Requested(kStepRestart) &&
                          std::none_of(result.steps.begin(), result.steps.end(),
                                       [](const StepRecord& step) { return step.step == kStepRestart; });
  if (const std::string line = ControllerLeftLogLine(result.controllerLeft, result.restartSkipped);
      !line.empty())
    runner.AddLogLine(line, true);
  const std::vector<std::string> warnings = runner.Warnings();
  if (warningsBefore <= warnings.size())
    result.warnings.assign(warnings.begin() + static_cast<std::ptrdiff_t>(warningsBefore), warnings.end());
  return result;
}

}  // namespace corvane
