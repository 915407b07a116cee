// The main window's commands for several controllers at once: the selected tiles become a fleet
// run (the console's /FLEET code), shown in the fleet window. Passwords are asked before the run,
// once per controller that needs one, and wiped when it ends.
#include <stdio.h>

#include <cstdlib>
#include <memory>
#include <set>

#include "app/AppSettings.h"
#include "app/desktop/CorvaneForm.h"
#include "app/desktop/DeviceTile.h"
#include "app/desktop/FleetWindow.h"
#include "discovery/ControllerRequests.h"
#include "jobs/CapturedText.h"
#include "jobs/FleetExecution.h"
#include "jobs/JobSteps.h"
#include "jobs/SecretMemory.h"
#include "operations/LoadCommand.h"

namespace corvane {
namespace {

// Everything one run started in the window holds; the worker and the fleet window share it.
struct WindowFleet {
  FleetJob job;
  JobSettings commandLine;
  StartUpState startUp;
  std::unique_ptr<SecretHold> secret;
  std::unique_ptr<FleetBoard> board;
  std::unique_ptr<FleetExecution> execution;
  std::string summary;
  int exitCode = 0;
};

// What the window calls the controller: its program (or its CPU type without one), made unique.
std::string RowName(const DeviceModel& model, std::set<std::string>& taken) {
  const TPlcInfoStruct info = model.ProgramInfo();
  const std::string base =
      info.programValid && !info.programName.empty() ? info.programName : model.CpuType();
  std::string name = base;
  for (int n = 2; !taken.insert(name).second; ++n) name = base + " (" + std::to_string(n) + ")";
  return name;
}

// The single Load's first question, for several controllers: each is backed up before its halt.
std::string BackupFirstQuestion(const FleetJob& job) {
  std::string text =
      "Do you want to create a backup of each of the selected PLCs first? A PLC whose backup fails is not "
      "halted.\n";
  for (const FleetController& c : job.controllers) text += "\n" + c.name + " (" + c.Key() + ")";
  return text;
}

// " with a COLD restart": which restart the bulk question is about; empty for other actions.
std::string RestartKindPhrase(const FleetJob& job) {
  if (job.action->value != StepValue::RestartKind) return {};
  switch (job.restartKind) {
    case kRestartCold:
      return " with a COLD restart";
    case kRestartHot:
      return " with a HOT restart";
    case kRestartRunOnly:
      return " with RUN only (set to run without a restart)";
    default:
      return std::string(" with the restart ") + RestartKindWord(job.restartKind);
  }
}

}  // namespace

bool TCorvaneForm::RunFleetOnSelection(const std::string& action, int restartKind) {
  const std::vector<TDevice*> tiles = SelectedTiles();
  if (tiles.size() < 2) return false;
  if (host_->Busy()) return true;
  auto run = std::make_shared<WindowFleet>();
  FleetJob& job = run->job;
  job.action = FindStep(action);
  if (!job.action || !job.action->fleetAction) return false;
  job.historyByAddress = true;
  if (job.action->value == StepValue::RestartKind) {
    job.restart = true;
    job.restartKind = restartKind;
  }
  std::string project;
  if (job.action->value == StepValue::Project) {
    const TKeloProject* selected = SelectedProjectIndexes().size() == 1 ? SelectedProject() : nullptr;
    if (!selected) {
      prompts_.ShowMessage(std::string("Select the one project to ") +
                               (action == kStepLoad ? "load" : "compare with") +
                               " in the project list first.",
                           "Corvane", PromptIcon::Information);
      return true;
    }
    project = selected->FullPath();
  }

  std::set<std::string> names, folders;
  for (TDevice* tile : tiles) {
    const DeviceModel& model = tile->Model();
    FleetController c;
    c.name = RowName(model, names);
    c.address = model.AddressText();
    c.port = fields_.Port();
    for (const auto& entry : devices_)
      if (entry.tile == tile && entry.port != 0) c.port = entry.port;
    c.timeoutMs = fields_.TimeoutMs();
    c.channel = channel_;
    c.project = project;
    c.folder = FleetFolderName(c.name);
    if (!folders.insert(c.folder).second) c.folder = FleetFolderName(c.name + "_" + c.Key());
    job.controllers.push_back(std::move(c));
  }
  // The questions a single command would ask, once for all of them, before any password.
  if (job.action->backupFirst) {
    switch (prompts_.Ask(BackupFirstQuestion(job), "Question", PromptIcon::Question,
                         PromptButtons::YesNoAbort, PromptAnswer::Yes)) {
      case PromptAnswer::Yes:
        job.backupFirst = true;
        break;
      case PromptAnswer::No:
        if (prompts_.Ask(kNoBackupQuestion, "Warning", PromptIcon::Warning, PromptButtons::YesNo,
                         PromptAnswer::No) != PromptAnswer::Yes)
          return true;
        break;
      default:
        // Abort, or closed: several controllers are not changed on an answer nobody gave.
        return true;
    }
  }
  if (const char* doing = job.action->manyQuestion) {
    std::string text = std::string(doing) + " " + std::to_string(job.controllers.size()) + " controllers" +
                       RestartKindPhrase(job) + (project.empty() ? std::string() : " (" + project + ")") +
                       "? Each one is halted while it changes; a fleet run asks nothing more.\n";
    for (const FleetController& c : job.controllers) text += "\n" + c.name + " (" + c.Key() + ")";
    if (prompts_.Ask(text, "Question", PromptIcon::Question, PromptButtons::YesNo, PromptAnswer::No) !=
        PromptAnswer::Yes)
      return true;
  }
  run->secret = std::make_unique<SecretHold>(true);
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    FleetController& c = job.controllers[i];
    run->secret->WipeAtEnd(c.password);
    if (!tiles[i]->Model().Locked()) continue;
    if (!prompts_.AskCredentials(&tiles[i]->Model(), c.user, c.password)) {
      prompts_.ShowMessage(
          "The run was not started: " + c.name + " (" + c.Key() + ") needs its user name and password.",
          "Corvane", PromptIcon::Information);
      return true;
    }
  }

  JobSettings& commandLine = run->commandLine;
  commandLine.console = true;
  commandLine.parallel = StoredFleetParallel();
  commandLine.transferMode = ctx_.transferMode;
  commandLine.verifyAfterLoad = ctx_.verifyAfterLoad;
  run->startUp = startUp_;
  run->startUp.transferMode = ctx_.transferMode;
  run->startUp.verifyAfterLoad = ctx_.verifyAfterLoad;
  std::string runFolder, error;
  if (!MakeFleetRunFolder(startUp_.dataFolder, runFolder, error)) {
    prompts_.ShowMessage("The fleet run did not start: " + error, "Error", PromptIcon::Error);
    return true;
  }
  std::vector<FleetRow> rows;
  std::vector<std::string> logs;
  for (const auto& c : job.controllers) {
    FleetRow row;
    row.name = c.name;
    row.where = c.Key();
    rows.push_back(row);
    logs.push_back(runFolder + c.folder + ".log");
  }
  const std::string title = std::string("Fleet run: ") + FleetActionName(job.action) + " of " +
                            std::to_string(job.controllers.size()) + " controllers, " +
                            (job.backupFirst ? "each backed up first, " : "") +
                            std::to_string(commandLine.parallel) + " at a time";
  run->board = std::make_unique<FleetBoard>(nullptr, false, title, rows);
  run->execution = std::make_unique<FleetExecution>(commandLine, job, run->startUp, runFolder, *run->board,
                                                    runner_.LogFilePath());

  if (fleetWindow_ && !fleetWindow_->Running()) fleetWindow_->deleteLater();
  fleetWindow_ = new FleetWindow(this);
  FleetWindow* window = fleetWindow_;
  window->Start(QString::fromStdString(title), QString::fromStdString(runFolder), rows, logs,
                {[run] { return run->board->Rows(); }, [run] { return run->board->TakeMessages(); },
                 [run] { run->execution->Cancel(); }});
  window->show();
  window->raise();
  StartOperation(
      [run] {
        run->execution->Run();
        CapturedText out;
        run->exitCode = run->execution->Finish(out.File(), out.File());
        run->summary = out.Text();
      },
      [this, run, window] {
        // The passwords go with the run.
        run->secret.reset();
        window->Finish(QString::fromStdString(run->summary), run->exitCode);
        EnableAfterSelection();
      });
  return true;
}

}  // namespace corvane
