// The main window's commands for several controllers at once: the selected tiles become a fleet
// run (the console's /FLEET code), shown in the fleet window. Passwords are asked before the run,
// once per controller that needs one, and wiped when it ends.
#include <stdio.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "app/AppSettings.h"
#include "app/desktop/CorvaneForm.h"
#include "app/desktop/DeviceTile.h"
#include "app/desktop/FleetStartDialog.h"
#include "app/desktop/FleetWindow.h"
#include "discovery/ControllerRequests.h"
#include "jobs/CapturedText.h"
#include "jobs/FleetExecution.h"
#include "jobs/JobSteps.h"
#include "jobs/SecretMemory.h"
#include "operations/LoadCommand.h"
#include "plant/Inventory.h"
#include "plant/PlantError.h"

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

// The one question before the run: what it does, to how many controllers and which, with what.
std::string ManyQuestion(const char* doing, const FleetJob& job, const std::string& project) {
  std::string names;
  const std::size_t shown = std::min<std::size_t>(job.controllers.size(), 6);
  for (std::size_t i = 0; i < shown; ++i) names += (i == 0 ? "" : ", ") + job.controllers[i].name;
  if (shown < job.controllers.size())
    names += " and " + std::to_string(job.controllers.size() - shown) + " more";
  return std::string(doing) + " " + std::to_string(job.controllers.size()) + " controllers" +
         RestartKindPhrase(job) +
         (project.empty() ? std::string() : " (" + project.substr(project.rfind('/') + 1) + ")") + ": " +
         names + "? Each one is halted while it changes; a fleet run asks nothing more.";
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
  // A controller of the plant inventory runs under the name the plant gives it.
  std::map<std::string, std::string> plantNames;
  try {
    for (const plant::ControllerRow& row : plant::Inventory(startUp_.dataFolder).List())
      if (row.named && row.reach.channel.empty())
        plantNames.emplace(row.reach.address + ":" + std::to_string(row.reach.port), row.name);
  } catch (const plant::PlantError&) {
    // Without the inventory the rows are named as the window names controllers.
  }
  for (TDevice* tile : tiles) {
    const DeviceModel& model = tile->Model();
    FleetController c;
    c.address = model.AddressText();
    c.port = fields_.Port();
    for (const auto& entry : devices_)
      if (entry.tile == tile && entry.port != 0) c.port = entry.port;
    const auto named = plantNames.find(c.address + ":" + std::to_string(c.port));
    c.name = named != plantNames.end() && names.insert(named->second).second ? named->second
                                                                             : RowName(model, names);
    c.timeoutMs = fields_.TimeoutMs();
    c.channel = channel_;
    c.project = project;
    c.folder = FleetFolderName(c.name);
    if (!folders.insert(c.folder).second) c.folder = FleetFolderName(c.name + "_" + c.Key());
    job.controllers.push_back(std::move(c));
  }
  // The one question, with the run's plan and choices, before any password.
  if (const char* doing = job.action->manyQuestion) {
    FleetStartDialog dialog(this, job, ManyQuestion(doing, job, project));
    if (prompts_.Exec(dialog) != QDialog::Accepted) return true;
    dialog.ApplyTo(job);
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
                 [run] { run->execution->Cancel(); }, [run] { return run->board->Stage(); }});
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
