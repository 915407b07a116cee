#include "jobs/FleetControllerJob.h"

#include <algorithm>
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
#include "jobs/JobPlantRow.h"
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

// Whether the job's load ended at its verification: it wrote everything, and the read-back differs.
bool VerificationFailed(const JobResult& job) {
  if (job.outcome == JobOutcome::Succeeded || job.step != kStepLoad) return false;
  return std::any_of(job.verification.begin(), job.verification.end(),
                     [](const VerifiedPart& part) { return part.result != "ok"; });
}

// Loads the pre-load backup back into the controller, verifies it and restarts it as the original
// job would have. Its log lines go to the controller's log after the failed load's.
FleetRestore RestoreBackup(const FleetRunShared& run, const FleetController& controller,
                           const JobSettings& original, const std::string& archive,
                           CommandLineEnvironment& env) {
  OperationRunner& runner = env.ctx.runner;
  FleetRestore restore;
  restore.settings = ControllerJobSettings(run, controller);
  restore.settings.steps.clear();
  restore.settings.steps[kStepLoad] = archive;
  if (original.Requested(kStepRestart)) restore.settings.steps[kStepRestart] = original.Value(kStepRestart);
  // The backup is the controller as it was: all of it goes back, and is read back.
  restore.settings.dataOnly = false;
  restore.settings.verifyAfterLoad = true;
  restore.started = std::time(nullptr);
  runner.AddLogLine("THE VERIFICATION FAILED: LOADING THE PRE-LOAD BACKUP " + archive + " BACK", true);
  JobSettings withPassword = restore.settings;
  withPassword.access.credentials.password = controller.password;
  SecretHold secret(false);
  secret.WipeAtEnd(withPassword.access.credentials.password);
  restore.job = CommandLineRun(withPassword, env);
  restore.ended = std::time(nullptr);
  restore.exitCode = JobExitCode(restore.job);
  restore.restored = restore.job.outcome == JobOutcome::Succeeded;
  if (restore.restored)
    runner.AddLogLine("THE PRE-LOAD BACKUP IS RESTORED AND VERIFIED", true);
  else
    runner.AddLogLine("***** NOT RESTORED: THE PRE-LOAD BACKUP DID NOT GO BACK (" + restore.job.step +
                          "); THE CONTROLLER NEEDS A PERSON *****",
                      true);
  return restore;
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
  single.newDevice = job.newDevice;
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
  std::vector<std::string> firstLines;
  std::string firstMessage;
  CommandLineEnvironment env{
      ctx,
      fields,
      ProjectFolders{folder, ""},
      device,
      [&shownError](const std::string& text, const std::string&) { shownError = text; },
      run.stopRequested,
      nullptr,
      ""};

  // The controller's row in the plant inventory: by the file's name, or by its address where the
  // names only label the rows.
  const plant::ControllerReach reach =
      ReachOf(controller.address, static_cast<int>(controller.port), controller.channel);
  JobPlantRow plantRow = run.job.historyByAddress
                             ? JobPlantRow::ByReach(run.startUp.dataFolder, reach)
                             : JobPlantRow::ByName(run.startUp.dataFolder, controller.name, reach);
  if (!plantRow.Refused() && !plantRow.Problem().empty()) runner.AddLogLine(plantRow.Problem());
  env.deviceFound = [&plantRow, &runner](const DeviceModel& found, JobSettings& settings) {
    return RowFound(plantRow, found, settings, runner);
  };

  outcome.started = std::time(nullptr);
  if (made) {
    outcome.job.outcome = JobOutcome::Failed;
    outcome.job.step = kStepStart;
    outcome.reason = "cannot create the folder " + folder + ": " + made.message();
  } else if (plantRow.Refused()) {
    // Another name for a controller the plant knows by its own: nothing is sent to it.
    runner.AddLogLine(plantRow.Problem(), true);
    outcome.job.outcome = JobOutcome::Failed;
    outcome.job.step = kStepStart;
    outcome.job.steps.push_back({kStepStart, JobOutcome::Failed, plantRow.Problem()});
    outcome.reason = plantRow.Problem();
  } else if (!controller.passwordMissing.empty()) {
    // Nothing is sent to a controller whose password is not there; the others run.
    const std::string reason = "needs a password: " + controller.passwordMissing;
    runner.AddLogLine("NOT STARTED: THE CONTROLLER " + reason, true);
    outcome.job.steps.push_back({kStepLogin, JobOutcome::AccessRefused, reason});
    outcome.job.EndAt(JobOutcome::AccessRefused, kStepLogin);
    outcome.reason = reason;
  } else {
    run.runners.Add(runner);
    outcome.job = CommandLineRun(single, env);
    outcome.verifyFailed = run.job.action == FindStep(kStepLoad) && VerificationFailed(outcome.job);
    // Why the load failed, before a restore's lines follow.
    firstLines = runner.Lines();
    firstMessage = runner.LastOutcomeMessage();
    if (outcome.verifyFailed && run.job.onVerifyFailure == VerifyFailure::Restore && !run.stopRequested()) {
      if (outcome.job.archivePath.empty()) {
        FleetRestore none;
        none.job.EndAt(JobOutcome::Failed, kStepLoad);
        outcome.restore = std::move(none);
        runner.AddLogLine("***** NOT RESTORED: THERE IS NO PRE-LOAD BACKUP TO LOAD BACK *****", true);
      } else {
        outcome.restore = RestoreBackup(run, controller, single, outcome.job.archivePath, env);
      }
    }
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
    std::vector<NotifyEvent> events =
        JobEvents(subject, outcome.job, past != run.pasts.end() ? past->second : ControllerPast{},
                  run.notify.data, reason, outcome.ended);
    if (!plantRow.OtherDeviceSeen().empty())
      events.push_back(IdentityEvent(subject, JobOutcomeName(outcome.job.outcome), plantRow.OtherDeviceSeen(),
                                     outcome.ended));
    notifications = SendNotifications(run.notify, events,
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
    outcome.reason = FailureReason(outcome.job, controller, firstMessage, firstLines);
  if (outcome.restore)
    outcome.reason += outcome.restore->restored
                          ? "; the pre-load backup is restored and verified"
                          : "; NOT RESTORED: the pre-load backup did not go back (" +
                                outcome.restore->job.step + "), the controller needs a person";
  else if (outcome.verifyFailed)
    outcome.reason += "; the controller stays halted (\"onVerifyFailure\": \"stop\")";
  outcome.archive = outcome.job.archivePath;
  if (plantRow.Found()) {
    outcome.plantName = plantRow.Row().name;
    plant::JobEntry entry =
        MakeJobEntry("fleet", outcome.job, device, outcome.exitCode, outcome.started, outcome.ended);
    entry.runFolder = run.runFolder;
    if (const std::string problem = plantRow.Record(entry); !problem.empty())
      board.Message("corvane: " + problem);
  }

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
