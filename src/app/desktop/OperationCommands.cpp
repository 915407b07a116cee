// The main window's controller commands and the command-line job. Each runs on the operation
// host's worker thread; what they show reaches the window through the progress sink and prompts.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <thread>

#include "app/desktop/CorvaneForm.h"
#include "app/desktop/DeviceTile.h"
#include "app/desktop/GuiThread.h"
#include "app/desktop/HistoryPage.h"
#include "app/desktop/Pictures.h"
#include "jobs/BackupHistory.h"
#include "jobs/CommandLineRun.h"
#include "jobs/JobPlantRow.h"
#include "jobs/JobSteps.h"
#include "jobs/WindowJob.h"
#include "jobs/WindowStep.h"
#include "operations/LoadCommand.h"

namespace corvane {
namespace {

// What a load did, for the progress window: whether every part read back the same is what a
// technician needs to know before walking away from the controller.
QString LoadOutcomeText(const LoadOutcome& outcome, const std::string& projectName) {
  const QString name = QString::fromStdString(projectName);
  // An empty verification list gets the not-read-back text; only a non-empty list is judged part
  // by part.
  if (outcome.verification.empty())
    return "The project " + name + " is loaded. It was not read back (Verify after load is off).";
  std::size_t same = 0;
  // Only a part whose result is exactly "ok" counts as the same; any other result text counts as
  // different.
  for (const VerifiedPart& part : outcome.verification) same += part.result == "ok" ? 1 : 0;
  const auto parts = static_cast<qulonglong>(outcome.verification.size());
  // Singular and plural are chosen only when every part is the same. Example: 5 parts with 4 "ok"
  // skip this branch and give "... but 1 of 5 parts read back differently: see Details."
  if (same == outcome.verification.size())
    return "The project " + name + " is loaded and verified part by part: all " + QString::number(parts) +
           (parts == 1 ? " part reads back the same." : " parts read back the same.");
  return "The project " + name + " is loaded, but " + QString::number(parts - same) + " of " +
         QString::number(parts) + " parts read back differently: see Details.";
}

}  // namespace

// Gathers what an operation needs from the toolbar: the device selected now, a way to reconnect a
// device and a way to switch a command off.
ToolbarTarget TCorvaneForm::Target() {
  ToolbarTarget target;
  target.selected = SelectedDevice();
  target.reconnectDevice = [this](DeviceModel& model) { ReconnectWork(model); };
  // Only the five mapped buttons have an effect and any other button is ignored. Allow is posted
  // to the GUI thread, and the command is copied into the lambda because the loop variable is gone
  // by the time it runs.
  target.disableButton = [this](ToolbarButton button) {
    static const std::pair<ToolbarButton, Command> map[] = {{ToolbarButton::Flash, Command::Flash},
                                                            {ToolbarButton::Restart, Command::Restart},
                                                            {ToolbarButton::SetRtc, Command::SetRtc},
                                                            {ToolbarButton::Backup, Command::Backup},
                                                            {ToolbarButton::Load, Command::Load}};
    for (const auto& [from, to] : map)
      if (from == button) PostToGui(this, [this, command = to] { Allow(command, false); });
  };
  return target;
}

// Runs one window step and records it as a job. It returns what RunWindowStep returned, and copies
// the job's result to result when one is given. When the selected device has an address, its plant
// inventory row is looked up first; the row may replace the history settings and may report that
// another device is recorded for this controller.
bool TCorvaneForm::RecordedStep(const char* step, WindowStep& run, JobResult* result) {
  WindowJob job(ctx_, run.target.selected, step, run.value);
  // The controller's row in the plant inventory: where its backups go, the device known there.
  std::optional<JobPlantRow> row;
  if (const DeviceModel* device = run.target.selected; device != nullptr && !device->AddressText().empty()) {
    // The row is found by the device's address and the port from the settings; its problem text is
    // logged but does not stop the step.
    row = JobPlantRow::ByReach(startUp_.dataFolder, ReachOf(device->AddressText(), ctx_.settings.Port(), {}));
    if (!row->Problem().empty()) runner_.AddLogLine(row->Problem());
    std::string warning;
    run.history = row->History(run.history, warning);
    if (!warning.empty()) runner_.ReportWarning(warning);
    // CheckDevice with false only compares, and a non-empty text names the mismatch. A step that
    // ChangesController does not count as changing the controller, judged on settings holding just
    // this step, only warns and goes on.
    if (const std::string another = row->CheckDevice(*device, false); !another.empty()) {
      JobSettings asked;
      asked.steps[step] = run.value;
      if (!ChangesController(asked)) {
        runner_.ReportWarning(another + " (it is recorded in the plant inventory)");
      } else if (prompts_.Ask(another +
                                  ".\n\nIs it the controller's new device? Yes takes it as this controller "
                                  "from now on; No stops here, and nothing is sent to it.",
                              "Another controller", PromptIcon::Warning, PromptButtons::YesNo,
                              PromptAnswer::No) == PromptAnswer::Yes) {
        // Yes: CheckDevice with true takes this device as the controller's from now on, and the
        // step runs below.
        row->CheckDevice(*device, true);
      } else {
        // No, which is also the default answer: the job is finished as failed and recorded with
        // the row, and the step never runs.
        runner_.AddLogLine(another + ": STOPPED BEFORE ANYTHING WAS SENT", true);
        job.Finish(false);
        RecordWindowJob(job, &*row);
        if (result) *result = job.Result();
        return false;
      }
    }
  }
  // The step runs with run, whose history the row may have replaced; the job is recorded with the
  // row when one was found, and without it otherwise.
  const bool done = RunWindowStep(*FindStep(step), ctx_, run, job);
  RecordWindowJob(job, row ? &*row : nullptr);
  if (result) *result = job.Result();
  return done;
}

// A selection that RunFleetOnSelection takes as a fleet run is handled there and nothing more
// happens here. Otherwise the target is taken now, at the click. run is moved into a mutable
// lambda because RecordedStep changes its history.
void TCorvaneForm::RunStepCommand(const char* step, WindowStep run, std::function<void()> done) {
  if (RunFleetOnSelection(step, restart_.Kind())) return;
  run.target = Target();
  StartOperation([this, step, run]() mutable { RecordedStep(step, run); }, std::move(done));
}

void TCorvaneForm::BackupToolButtonClick() {
  // The worker's addProject callback and the done callback share this path. It stays empty when no
  // project was added, and then no outcome is shown.
  auto saved = std::make_shared<std::string>();
  WindowStep run;
  run.history = {startUp_.historyFolder, startUp_.historySite, "", startUp_.dataVersions};
  run.addProject = [this, saved](std::unique_ptr<TKeloProject> entry) {
    *saved = entry->FullPath();
    AddProjectFromOperation(std::move(entry));
  };
  RunStepCommand(kStepBackup, std::move(run), [this, saved] {
    if (saved->empty()) return;
    const QString path = QString::fromStdString(*saved);
    // The outcome names the file with the platform's separators and passes its folder along.
    progress_->ShowOutcome("The backup is saved as " + QDir::toNativeSeparators(path) + ".",
                           QFileInfo(path).absolutePath());
  });
}

void TCorvaneForm::LoadProjectToolButtonClick() {
  if (RunFleetOnSelection(kStepLoad)) return;
  const ToolbarTarget target = Target();
  const TKeloProject* selected = SelectedProject();
  std::shared_ptr<TKeloProject> project;
  // The operation works on its own copy of the entry, so the list may change meanwhile.
  if (selected) {
    // A fresh entry for the data folder that points at the selected file; with nothing selected,
    // project stays null and the load runs with an empty value.
    project = std::make_shared<TKeloProject>(startUp_.dataFolder);
    project->SetFileName(selected->FullPath());
  }
  // The target function only hands back the target taken at the click.
  StartLoad([target] { return target; }, project);
}

void TCorvaneForm::StartLoad(std::function<ToolbarTarget()> target, std::shared_ptr<TKeloProject> project,
                             std::function<void()> before) {
  // The worker picks the restart on a copy; the window takes it over when the operation ends.
  auto restart = std::make_shared<RestartChoice>(restart_);
  // The worker fills the outcome and the finishing callback reads it; the shared pointer keeps it
  // alive between the two.
  auto outcome = std::make_shared<LoadOutcome>();
  StartOperation(
      [this, target, project, restart, outcome, before] {
        // before, when one is given, runs in the operation ahead of the load.
        if (before) before();
        *outcome = RecordedLoad(target(), project, *restart);
      },
      [this, restart, outcome, project] {
        // The restart choice is shown even when the load failed; the outcome text appears only
        // when the outcome tests true.
        ShowRestartChoice(*restart);
        if (*outcome) progress_->ShowOutcome(LoadOutcomeText(*outcome, project ? project->FileName() : ""));
      });
}

LoadOutcome TCorvaneForm::RecordedLoad(const ToolbarTarget& target,
                                       const std::shared_ptr<TKeloProject>& project, RestartChoice& restart) {
  WindowStep run;
  run.target = target;
  run.value = project ? project->FullPath() : "";
  // project.get() is a plain pointer; the shared pointer captured by StartLoad's lambda keeps the
  // entry alive for the step.
  run.project = project.get();
  run.restart = &restart;
  run.addProject = [this](std::unique_ptr<TKeloProject> entry) { AddProjectFromOperation(std::move(entry)); };
  JobResult result;
  LoadOutcome loaded;
  loaded.loaded = RecordedStep(kStepLoad, run, &result);
  // Only the verification list is kept from the job result; loaded is the step's own return value.
  loaded.verification = std::move(result.verification);
  return loaded;
}

void TCorvaneForm::FireFlashButtonClick() {
  RunStepCommand(kStepFlash, {});
}

void TCorvaneForm::RestartButtonClick() {
  WindowStep run;
  // Restart sends the kind chosen in the window as a word, while Flash and SetRtc send no value.
  run.value = RestartKindWord(restart_.Kind());
  RunStepCommand(kStepRestart, std::move(run));
}

void TCorvaneForm::SetRtcToolButtonClick() {
  RunStepCommand(kStepClock, {});
}

void TCorvaneForm::RunJob(const JobSettings& commandLine) {
  JobSettings job = commandLine;
  // The command-line settings are copied so that the window's history folder, site and data
  // versions can be set on them.
  job.history = {startUp_.historyFolder, startUp_.historySite, "", startUp_.dataVersions};
  // The job's device gets a tile of its own, shown once the job has found the controller.
  TDevice* tile = AddTile(TDiscoveredPLC{}, 0);
  DeviceModel* model = &tile->Model();
  // The tile is shown when its model reports an address change; the show is posted because the
  // change may be reported off the GUI thread.
  model->Subscribe([tile](DeviceChange change, const DeviceState&) {
    if (change == DeviceChange::Address) PostToGui(tile, [tile] { tile->show(); });
  });
  StartOperation(
      [this, job, model] {
        // The job keeps no list; the window's list is refreshed from the disk afterwards.
        CommandLineEnvironment env{ctx_,
                                   fields_,
                                   folders_,
                                   *model,
                                   [this](const std::string& text, const std::string& caption) {
                                     // Messages from the job are shown as errors, with "Error" as
                                     // the caption when none is given.
                                     prompts_.ShowMessage(text, caption.empty() ? "Error" : caption,
                                                          PromptIcon::Error);
                                   },
                                   nullptr,
                                   [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
                                   QDir::currentPath().toStdString()};
        // The controller's row in the plant inventory, once it answered, as a console job finds it.
        std::optional<JobPlantRow> row;
        // Called once the controller answers. The row is looked up by the last address given on
        // the command line (empty when none), the window's port and the job's channel, and
        // RowFound's answer goes back to the job. row is captured by reference and outlives
        // CommandLineRun.
        env.deviceFound = [&](const DeviceModel& found, JobSettings& settings) {
          row = JobPlantRow::ByReach(
              startUp_.dataFolder,
              ReachOf(job.addresses.empty() ? "" : job.addresses.back(), fields_.Port(), job.channel));
          if (!row->Problem().empty()) runner_.AddLogLine(row->Problem());
          return RowFound(*row, found, settings, runner_);
        };
        const std::time_t started = ctx_.now();
        const std::size_t firstLine = runner_.Lines().size();
        const JobResult result = CommandLineRun(job, env);
        const std::time_t ended = ctx_.now();
        // Recorded as the window's other jobs are, whatever the job came to.
        const std::vector<std::string> lines = runner_.Lines();
        std::string error;
        // A failed window record is logged; the inventory row gets its entry only when the window
        // record succeeded and the row was found.
        if (!WriteWindowCommandLineRecord(
                startUp_.dataFolder, job, result, *model, started, ended,
                {lines.begin() + static_cast<std::ptrdiff_t>(std::min(firstLine, lines.size())), lines.end()},
                error))
          runner_.AddLogLine("THE JOB RECORD WAS NOT WRITTEN: " + error, true);
        else if (row && row->Found())
          if (const std::string problem = row->Record(
                  MakeJobEntry(kWindowOrigin, result, *model, JobExitCode(result), started, ended));
              !problem.empty())
            runner_.AddLogLine(problem, true);
        // The controller-left notice is posted only when MayBeLeftHalted says the controller may
        // have been left halted.
        if (MayBeLeftHalted(result.controllerLeft))
          PostToGui(this, [this, left = result.controllerLeft, skipped = result.restartSkipped] {
            progress_->ShowControllerLeft(left, skipped);
          });
        // The terminate flag is stored on the GUI thread, where the finishing callback reads it,
        // and the history page is read again to show the new record.
        PostToGui(this, [this, terminate = result.terminate] {
          jobTerminates_ = terminate;
          historyPage_->Refresh();
        });
      },
      [this] {
        ScanProjectFolders(projects_, folders_, true, true);
        EnableAfterSelection();
        // The port and timeout edits are refilled from the fields, which the job was given and may
        // have changed.
        portEdit_->setText(QString::fromStdString(fields_.PortText()));
        timeoutEdit_->setText(QString::fromStdString(fields_.TimeoutText()));
        // JobFinished is emitted before any exit, so listeners learn of the job's end either way.
        emit JobFinished();
        if (jobTerminates_) {
          // The program ends by itself: the log is kept, the settings are not written.
          runner_.CloseSession();
          QApplication::exit(0);
        }
      });
}

}  // namespace corvane
