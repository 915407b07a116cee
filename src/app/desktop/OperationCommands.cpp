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
#include "jobs/JobSteps.h"
#include "jobs/WindowJob.h"
#include "operations/LoadCommand.h"

namespace corvane {
namespace {

// What a load did, for the progress window: whether every part read back the same is what a
// technician needs to know before walking away from the controller.
QString LoadOutcomeText(const LoadOutcome& outcome, const std::string& projectName) {
  const QString name = QString::fromStdString(projectName);
  if (outcome.verification.empty())
    return "The project " + name + " is loaded. It was not read back (Verify after load is off).";
  std::size_t same = 0;
  for (const VerifiedPart& part : outcome.verification) same += part.result == "ok" ? 1 : 0;
  const auto parts = static_cast<qulonglong>(outcome.verification.size());
  if (same == outcome.verification.size())
    return "The project " + name + " is loaded and verified part by part: all " + QString::number(parts) +
           (parts == 1 ? " part reads back the same." : " parts read back the same.");
  return "The project " + name + " is loaded, but " + QString::number(parts - same) + " of " +
         QString::number(parts) + " parts read back differently: see Details.";
}

}  // namespace

ToolbarTarget TCorvaneForm::Target() {
  ToolbarTarget target;
  target.selected = SelectedDevice();
  target.reconnectDevice = [this](DeviceModel& model) { ReconnectWork(model); };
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

void TCorvaneForm::BackupToolButtonClick() {
  if (RunFleetOnSelection("backup")) return;
  const ToolbarTarget target = Target();
  auto saved = std::make_shared<std::string>();
  StartOperation(
      [this, target, saved] {
        WindowJob job(ctx_, target.selected, "backup");
        const bool done = corvane::BackupToolButtonClick(
            ctx_, target, [this, target, saved, &job](std::unique_ptr<TKeloProject> entry) {
              job.Result().archivePath = entry->FullPath();
              job.Result().archiveSum = ReadFileSum(entry->FullPath());
              // The window's backups become versions in the history as the console's do.
              if (!startUp_.historyFolder.empty() && target.selected)
                job.Result().history = CommitBackupToHistory(
                    {startUp_.historyFolder, startUp_.historySite, ""}, entry->FullPath(),
                    job.Result().archiveSum, *target.selected, ctx_.settings.Port(), ctx_.runner);
              *saved = entry->FullPath();
              AddProjectFromOperation(std::move(entry));
            });
        job.Finish(done);
        RecordWindowJob(job);
      },
      [this, saved] {
        if (saved->empty()) return;
        const QString path = QString::fromStdString(*saved);
        progress_->ShowOutcome("The backup is saved as " + QDir::toNativeSeparators(path) + ".",
                               QFileInfo(path).absolutePath());
      });
}

void TCorvaneForm::LoadProjectToolButtonClick() {
  if (RunFleetOnSelection("load")) return;
  const ToolbarTarget target = Target();
  const TKeloProject* selected = SelectedProject();
  std::shared_ptr<TKeloProject> project;
  // The operation works on its own copy of the entry, so the list may change meanwhile.
  if (selected) {
    project = std::make_shared<TKeloProject>(startUp_.dataFolder);
    project->SetFileName(selected->FullPath());
  }
  StartLoad([target] { return target; }, project);
}

void TCorvaneForm::StartLoad(std::function<ToolbarTarget()> target, std::shared_ptr<TKeloProject> project,
                             std::function<void()> before) {
  // The worker picks the restart on a copy; the window takes it over when the operation ends.
  auto restart = std::make_shared<RestartChoice>(restart_);
  auto outcome = std::make_shared<LoadOutcome>();
  StartOperation(
      [this, target, project, restart, outcome, before] {
        if (before) before();
        *outcome = RecordedLoad(target(), project, *restart);
      },
      [this, restart, outcome, project] {
        ShowRestartChoice(*restart);
        if (*outcome) progress_->ShowOutcome(LoadOutcomeText(*outcome, project ? project->FileName() : ""));
      });
}

LoadOutcome TCorvaneForm::RecordedLoad(const ToolbarTarget& target,
                                       const std::shared_ptr<TKeloProject>& project, RestartChoice& restart) {
  WindowJob job(ctx_, target.selected, "load", project ? project->FullPath() : "");
  LoadOutcome loaded = corvane::LoadProjectToolButtonClick(
      ctx_, target, project.get(), restart, [this, &job](std::unique_ptr<TKeloProject> entry) {
        // The backup the Load command offers first.
        job.Result().archivePath = entry->FullPath();
        job.Result().steps.push_back({"backup", JobOutcome::Succeeded, ""});
        AddProjectFromOperation(std::move(entry));
      });
  job.Result().verification = loaded.verification;
  job.Finish(static_cast<bool>(loaded));
  RecordWindowJob(job);
  return loaded;
}

void TCorvaneForm::FireFlashButtonClick() {
  if (RunFleetOnSelection("flash")) return;
  const ToolbarTarget target = Target();
  StartOperation([this, target] {
    WindowJob job(ctx_, target.selected, "flash");
    job.Finish(corvane::FireFlashButtonClick(ctx_, target));
    RecordWindowJob(job);
  });
}

void TCorvaneForm::RestartButtonClick() {
  if (RunFleetOnSelection("restart", restart_.Kind())) return;
  const ToolbarTarget target = Target();
  const int kind = restart_.Kind();
  StartOperation([this, target, kind] {
    WindowJob job(ctx_, target.selected, "restart", RestartKindWord(kind));
    job.Finish(corvane::RestartButtonClick(ctx_, target, kind));
    RecordWindowJob(job);
  });
}

void TCorvaneForm::SetRtcToolButtonClick() {
  if (RunFleetOnSelection("clock")) return;
  const ToolbarTarget target = Target();
  StartOperation([this, target] {
    WindowJob job(ctx_, target.selected, "clock");
    job.Finish(corvane::SetRtcToolButtonClick(ctx_, target));
    RecordWindowJob(job);
  });
}

void TCorvaneForm::RunJob(const JobSettings& commandLine) {
  JobSettings job = commandLine;
  job.history = {startUp_.historyFolder, startUp_.historySite, ""};
  // The job's device gets a tile of its own, shown once the job has found the controller.
  TDevice* tile = AddTile(TDiscoveredPLC{}, 0);
  DeviceModel* model = &tile->Model();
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
                                     prompts_.ShowMessage(text, caption.empty() ? "Error" : caption,
                                                          PromptIcon::Error);
                                   },
                                   nullptr,
                                   [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
                                   QDir::currentPath().toStdString()};
        const std::time_t started = ctx_.now();
        const std::size_t firstLine = runner_.Lines().size();
        const JobResult result = CommandLineRun(job, env);
        // Recorded as the window's other jobs are, whatever the job came to.
        const std::vector<std::string> lines = runner_.Lines();
        std::string error;
        if (!WriteWindowCommandLineRecord(
                startUp_.dataFolder, job, result, *model, started, ctx_.now(),
                {lines.begin() + static_cast<std::ptrdiff_t>(std::min(firstLine, lines.size())), lines.end()},
                error))
          runner_.AddLogLine("THE JOB RECORD WAS NOT WRITTEN: " + error, true);
        if (MayBeLeftHalted(result.controllerLeft))
          PostToGui(this, [this, left = result.controllerLeft, skipped = result.restartSkipped] {
            progress_->ShowControllerLeft(left, skipped);
          });
        PostToGui(this, [this, terminate = result.terminate] {
          jobTerminates_ = terminate;
          historyPage_->Refresh();
        });
      },
      [this] {
        ScanProjectFolders(projects_, folders_, true, true);
        EnableAfterSelection();
        portEdit_->setText(QString::fromStdString(fields_.PortText()));
        timeoutEdit_->setText(QString::fromStdString(fields_.TimeoutText()));
        emit JobFinished();
        if (jobTerminates_) {
          // The program ends by itself: the log is kept, the settings are not written.
          runner_.CloseSession();
          QApplication::exit(0);
        }
      });
}

}  // namespace corvane
