// The main window's controller commands and the command-line job. Each runs on the operation
// host's worker thread; what they show reaches the window through the progress sink and prompts.
#include <QApplication>
#include <QDir>
#include <chrono>
#include <thread>

#include "app/desktop/CorvaneForm.h"
#include "app/desktop/DeviceTile.h"
#include "app/desktop/GuiThread.h"
#include "app/desktop/Pictures.h"
#include "jobs/BackupHistory.h"
#include "jobs/CommandLineRun.h"
#include "operations/LoadCommand.h"

namespace corvane {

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
  StartOperation([this, target] {
    corvane::BackupToolButtonClick(ctx_, target, [this, target](std::unique_ptr<TKeloProject> entry) {
      // The window's backups become versions in the history as the console's do.
      if (!startUp_.historyFolder.empty() && target.selected)
        CommitBackupToHistory({startUp_.historyFolder, startUp_.historySite, ""}, entry->FullPath(),
                              *target.selected, ctx_.settings.Port(), ctx_.runner);
      AddProjectFromOperation(std::move(entry));
    });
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
  StartOperation(
      [this, target, project] {
        corvane::LoadProjectToolButtonClick(
            ctx_, target, project.get(), restart_,
            [this](std::unique_ptr<TKeloProject> entry) { AddProjectFromOperation(std::move(entry)); });
      },
      [this] {
        // A load picks the restart that suits the loaded project.
        Button(Command::Restart)->setText(restart_.Caption());
        Button(Command::Restart)->setIcon(QIcon(ToolbarPicture(restart_.ImageIndex())));
      });
}

void TCorvaneForm::FireFlashButtonClick() {
  if (RunFleetOnSelection("flash")) return;
  const ToolbarTarget target = Target();
  StartOperation([this, target] { corvane::FireFlashButtonClick(ctx_, target); });
}

void TCorvaneForm::RestartButtonClick() {
  if (RunFleetOnSelection("restart", restart_.Kind())) return;
  const ToolbarTarget target = Target();
  const int kind = restart_.Kind();
  StartOperation([this, target, kind] { corvane::RestartButtonClick(ctx_, target, kind); });
}

void TCorvaneForm::SetRtcToolButtonClick() {
  if (RunFleetOnSelection("clock")) return;
  const ToolbarTarget target = Target();
  StartOperation([this, target] { corvane::SetRtcToolButtonClick(ctx_, target); });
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
        // The job keeps a list of its own; the window's list is refreshed from the disk afterwards.
        ProjectListModel jobProjects;
        CommandLineEnvironment env{ctx_,
                                   fields_,
                                   jobProjects,
                                   folders_,
                                   *model,
                                   [this](const std::string& text, const std::string& caption) {
                                     prompts_.ShowMessage(text, caption.empty() ? "Error" : caption,
                                                          PromptIcon::Error);
                                   },
                                   nullptr,
                                   [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
                                   QDir::currentPath().toStdString()};
        const JobResult result = CommandLineRun(job, env);
        PostToGui(this, [this, terminate = result.terminate] { jobTerminates_ = terminate; });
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
