#include "jobs/FleetControllerJob.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "jobs/CapturedText.h"
#include "jobs/CommandLineRun.h"
#include "jobs/ConnectionFields.h"
#include "jobs/ConsolePrompts.h"
#include "jobs/FleetControllerLog.h"
#include "jobs/FleetRecord.h"
#include "jobs/JobSteps.h"
#include "jobs/SecretMemory.h"
#include "operations/OperationContext.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The scratch of extraction and read-back is not kept; an empty folder goes as well.
void RemoveScratch(const std::string& folder) {
  std::error_code ignored;
  fs::remove_all(folder + "Temp", ignored);
  fs::remove_all(folder + "ReadBack", ignored);
  if (fs::is_empty(folder, ignored)) fs::remove(folder, ignored);
}

}  // namespace

std::string ControllerFolder(const FleetRunShared& run, const FleetController& controller) {
  return run.runFolder + controller.folder + "/";
}

std::string ControllerLogPath(const FleetRunShared& run, const FleetController& controller) {
  return run.runFolder + controller.folder + ".log";
}

JobSettings ControllerJobSettings(const FleetRunShared& run, const FleetController& controller) {
  const FleetJob& job = run.job;
  JobSettings single;
  single.console = true;
  single.terminateAtEnd = false;
  single.transferMode = run.commandLine.transferMode;
  single.verifyAfterLoad = run.commandLine.verifyAfterLoad;
  single.excludeMasks = run.commandLine.excludeMasks;
  single.portText = std::to_string(controller.port);
  single.timeoutText = std::to_string(controller.timeoutMs);
  single.channel = controller.channel;
  if (controller.channel.Addressed()) single.addresses = {controller.address};
  single.access.credentials.user = controller.user;
  // The action is the one step of every controller's job, with the controller's project; the kind
  // of a restart (the restart action's, or the one after a load) is the file's "restart".
  const JobStep& action = *job.action;
  if (action.value == StepValue::Project)
    single.steps[action.name] = controller.project;
  else if (action.value == StepValue::None)
    single.steps[action.name] = "";
  if (job.restart) single.steps[kStepRestart] = RestartKindWord(job.restartKind);
  // The backup is the job's first step: a failed one ends the job before anything changes.
  if (job.backupFirst) single.steps[kStepBackup] = "";
  single.compareData = job.compareData;
  single.dataOnly = job.dataOnly;
  // Each controller's backups go to its own branch, named as the job file names it (or, where the
  // names only label the rows, as a single job names it).
  single.history = {run.startUp.historyFolder,
                    job.historySite.empty() ? run.startUp.historySite : job.historySite,
                    job.historyByAddress ? std::string() : controller.name, run.startUp.dataVersions};
  return single;
}

FleetOutcome RunFleetController(const FleetRunShared& run, const FleetController& controller,
                                FleetBoard& board, std::size_t row, nlohmann::json& line) {
  JobSettings single = ControllerJobSettings(run, controller);
  single.access.credentials.password = controller.password;
  // The run's hold keeps the process from dumping; this copy goes when the controller's job does.
  SecretHold secret(false);
  secret.WipeAtEnd(single.access.credentials.password);
  secret.WipeAtEnd(single.channel.routePassword);
  const std::string folder = ControllerFolder(run, controller);
  FleetOutcome outcome;
  outcome.log = ControllerLogPath(run, controller);

  std::error_code made;
  fs::create_directories(folder, made);

  FleetRowSink sink(board, row);
  OperationRunner runner(&sink);
  runner.SetDisplayPauses(false);
  if (!run.logFilePath.empty()) runner.SetLogFilePath(run.logFilePath);
  CapturedText messages;
  ConsolePrompts prompts(stdin, messages.File(), false);
  ConnectionFields fields;
  TSynZebLinkL3 com;
  OperationContext ctx(com, runner, prompts, fields);
  // The controller's own folder stands for the data folder: its backups, extraction and read-back
  // scratch stay apart from every other controller's.
  ctx.dataFolder = folder;
  ctx.transferMode = run.startUp.transferMode;
  ctx.verifyAfterLoad = run.startUp.verifyAfterLoad;
  DeviceModel device;
  std::string shownError;
  CommandLineEnvironment env{
      ctx,
      fields,
      ProjectFolders{folder, ""},
      device,
      [&shownError](const std::string& text, const std::string&) { shownError = text; },
      run.stopRequested,
      nullptr,
      ""};

  outcome.started = std::time(nullptr);
  if (made) {
    outcome.job.outcome = JobOutcome::Failed;
    outcome.job.step = kStepStart;
    outcome.reason = "cannot create the folder " + folder + ": " + made.message();
  } else {
    run.runners.Add(runner);
    outcome.job = CommandLineRun(single, env);
    run.runners.Remove(runner);
  }
  outcome.ended = std::time(nullptr);
  outcome.exitCode = JobExitCode(outcome.job);
  outcome.device = device.State();

  std::string lastMessage = runner.LastOutcomeMessage();
  // Told before the log is taken, so that the controller's log says what became of it.
  nlohmann::json notifications;
  if (!run.notify.command.empty()) {
    const NotifySubject subject{controller.name, single.history.site, controller.Key()};
    const auto past = run.pasts.find(controller.Key());
    const std::string reason = !outcome.reason.empty() ? outcome.reason : lastMessage;
    notifications = SendNotifications(
        run.notify,
        JobEvents(subject, outcome.job, past != run.pasts.end() ? past->second : ControllerPast{},
                  run.notify.data, reason, outcome.ended),
        [&runner](const std::string& text) { runner.AddLogLine(text); });
  }
  const std::vector<std::string> lines = runner.Lines();
  switch (outcome.job.outcome) {
    case JobOutcome::Succeeded:
    case JobOutcome::NothingRequested:
      outcome.status = FleetStatus::Succeeded;
      break;
    case JobOutcome::Differs:
      outcome.status = FleetStatus::Differs;
      // The verdict names the parts that differ.
      if (!outcome.job.steps.empty()) outcome.reason = outcome.job.steps.back().message;
      break;
    case JobOutcome::Canceled:
      outcome.status = FleetStatus::Canceled;
      break;
    default:
      outcome.status = FleetStatus::Failed;
      break;
  }
  if (outcome.reason.empty() && outcome.status != FleetStatus::Succeeded &&
      outcome.status != FleetStatus::Differs)
    outcome.reason = FailureReason(outcome.job, controller, lastMessage, lines);
  outcome.archive = outcome.job.archivePath;

  // The session goes to LOGFILE.TXT as a single job's does.
  sink.Detach();
  runner.CloseSession();
  std::string error;
  std::string shown = messages.Text();
  if (!shownError.empty()) shown += shownError + "\n";
  if (!WriteControllerLog(outcome.log, controller, run.job.action, lines, shown, outcome, error))
    board.Message("corvane: " + error);
  RemoveScratch(folder);
  line = FleetResultLine(controller, run.job.action, single, device, outcome, false);
  if (!notifications.empty()) line["notifications"] = notifications;
  return outcome;
}

NotifySetup FleetNotifySetup(const FleetJob& job, const StartUpState& startUp) {
  NotifySetup setup;
  setup.command = job.notify.empty() ? startUp.notifyCommand : job.notify;
  setup.data = job.notifyData;
  if (job.staleDays > 0) setup.staleDays = job.staleDays;
  setup.secretNames = job.passwordVariables;
  setup.historyFolder = startUp.historyFolder;
  return setup;
}

}  // namespace corvane
