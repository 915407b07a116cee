/*
 * Runs each step of a command-line job on one controller and keeps the table that ties each step
 * to its option, record names, help lines, plan check and window command. Each run function takes
 * the shared StepRun, calls one operation with the job's access, and reports through run.Ended,
 * run.Succeeded or run.Canceled; true lets the job go on and false ends it. JobSteps() hands out
 * the rows in table order, which is the order a job runs them. FindStep looks a step up by its
 * record name, and FindFleetAction by its fleet action word. The restart functions map restart
 * words to restart kinds in both directions.
 */
#include "jobs/JobSteps.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "discovery/ControllerRequests.h"
#include "jobs/BackupHistory.h"
#include "jobs/CommandLineRun.h"
#include "jobs/StepPlan.h"
#include "jobs/StepRun.h"
#include "jobs/WindowStep.h"
#include "operations/BackupOperation.h"
#include "operations/CompareOperation.h"
#include "operations/ComparisonRender.h"
#include "operations/ControllerOperations.h"
#include "operations/LoadCommand.h"
#include "operations/LoadOperation.h"

namespace corvane {
namespace {

bool Backup(StepRun& run) {
  OperationContext& ctx = run.env.ctx;
  // A backup that yields no entry ends the job at once. Otherwise the archive's path and sum go
  // into the record before the history sees them.
  auto entry = BackupOperation(ctx, run.device, run.job.access);
  if (!entry) return run.Ended(kStepBackup);
  run.Succeeded(kStepBackup);
  run.record.archivePath = entry->FullPath();
  // Read once: the history's version and the job record both carry it.
  run.record.archiveSum = ReadFileSum(run.record.archivePath);
  // An empty history folder means no history is kept, and the record's history is left as it was.
  // Otherwise the commit gets the controller, the port and the stop flag, so a stop can reach it
  // too.
  if (!run.job.history.folder.empty())
    run.record.history =
        CommitBackupToHistory(run.job.history, run.record.archivePath, run.record.archiveSum, *run.device,
                              ctx.settings.Port(), ctx.runner, ctx.stopRequested);
  return true;
}

bool Compare(StepRun& run) {
  OperationContext& ctx = run.env.ctx;
  TKeloProject project(ctx.dataFolder);
  // The project path is resolved as a load resolves it: a relative path is tried in the current
  // folder, then in the program's folder.
  project.SetFileName(ResolveLoadPath(run.value, run.env.currentFolder, run.env.folders.programFolder));
  CompareOptions options;
  options.data = run.job.compareData;
  run.record.comparison = CompareOperation(ctx, &project, run.device, run.job.access, options);
  // No comparison result means the comparison itself failed, and that ends the job.
  if (!run.record.comparison) return run.Ended(kStepCompare);
  // A difference is what the comparison found, not a failure of it: the job goes on.
  const bool differs = run.record.comparison->Differs();
  // The step goes into the record by hand, not through run.Succeeded, so that its outcome can be
  // Differs and carry the comparison's verdict line.
  run.record.steps.push_back({kStepCompare, differs ? JobOutcome::Differs : JobOutcome::Succeeded,
                              VerdictLine(*run.record.comparison)});
  return true;
}

// A load is followed by the EEPROM check, which asks for the flash when the EEPROM is enabled.
bool Load(StepRun& run) {
  OperationContext& ctx = run.env.ctx;
  const JobSettings& job = run.job;
  TKeloProject project(ctx.dataFolder);
  project.SetFileName(ResolveLoadPath(run.value, run.env.currentFolder, run.env.folders.programFolder));
  LoadOutcome loaded = LoadOperation(ctx, &project, run.device, job.access);
  // The verification is moved into the record before the success test, so a failed load still
  // keeps what its verification found.
  run.record.verification = std::move(loaded.verification);
  if (!loaded) return run.Ended(kStepLoad);
  run.Succeeded(kStepLoad);
  bool enabled = false;
  // The stop check sits between the load and the EEPROM check, so a stop after a good load marks
  // only the check as canceled.
  if (run.StopRequested()) return run.Canceled(kStepEepromCheck);
  if (!EepromCheck(ctx, *run.device, job.access, enabled)) return run.Ended(kStepEepromCheck);
  run.Succeeded(kStepEepromCheck);
  // EepromCheck sets enabled through its reference argument. An enabled EEPROM puts the flash step
  // into run.added, which matches the /EEPROM help: the flash is done anyway after a load.
  if (enabled) run.added.insert(kStepFlash);
  return true;
}

bool Flash(StepRun& run) {
  const JobSettings& job = run.job;
  if (!FlashOperation(run.env.ctx, run.device, job.access)) return run.Ended(kStepFlash);
  run.Succeeded(kStepFlash);
  return true;
}

bool SetClock(StepRun& run) {
  const JobSettings& job = run.job;
  if (!SetRtcOperation(run.env.ctx, run.device, job.access)) return run.Ended(kStepClock);
  run.Succeeded(kStepClock);
  return true;
}

bool Restart(StepRun& run) {
  const JobSettings& job = run.job;
  // A word RestartKindFromWord does not know falls back to kRestartCold. For example, an empty
  // value or "cold" in lower case both give a cold restart here.
  const int kind = RestartKindFromWord(run.value).value_or(kRestartCold);
  if (!RestartOperation(run.env.ctx, run.device, kind, job.access)) return run.Ended(kStepRestart);
  run.Succeeded(kStepRestart);
  return true;
}

// The row order is the run order: backup, compare, load, flash, clock, restart. So compare runs
// after backup and before load, as its help says, and restart comes last. Every row has a fleet
// action word. Only the three steps that take a value have a recordKey, and only load and flash
// set backupFirst. The help lines of /COMPAREDATA and /DATAONLY live in the rows of the steps they
// change.
constexpr JobStep kSteps[] = {
    {kStepBackup, "/BACKUP", StepValue::None, nullptr, "backup", "backs it up",
     "  /BACKUP                back the controller up into the Backup folder first\n", Backup, PlanBackup,
     WindowBackup, nullptr, false},
    {kStepCompare, "/COMPARE", StepValue::Project, "compareProject", "compare", "compares it with a project",
     "  /COMPARE PROJECT       compare the controller with this project and change nothing: the\n"
     "                         controller is read as a backup reads it, the project's files are\n"
     "                         chosen as a load chooses them; one log line per part (program with\n"
     "                         names and versions, tables, registers, databox, each card file) and\n"
     "                         a verdict. It runs after /BACKUP and before /LOAD, so it shows what a\n"
     "                         load would change; a difference does not stop the job, exit status 3\n"
     "                         tells it. Card files are compared by content; a different time alone\n"
     "                         is no difference. A relative path is looked for as with /LOAD\n"
     "  /COMPAREDATA           let remanent registers and databox count in the verdict (they are\n"
     "                         always reported, but left out by default: they hold process values)\n",
     Compare, PlanCompare, WindowCompare, nullptr, false},
    {kStepLoad, "/LOAD", StepValue::Project, "project", "load", "loads a project",
     "  /LOAD PROJECT          load this project (.zip, .piz or a program file); a relative path\n"
     "                         is looked for in the current folder, then in the program's folder;\n"
     "                         a project whose program does not fit the controller stops before\n"
     "                         the halt. The load halts the controller, which stays halted unless\n"
     "                         /RESTART follows\n"
     "  /DATAONLY              load the project's data alone (registers, databox, card files);\n"
     "                         the controller keeps its program\n",
     Load, PlanLoad, WindowLoad, "Load the project into", true},
    {kStepFlash, "/EEPROM", StepValue::None, nullptr, "flash", "flashes the EEPROM",
     "  /EEPROM                flash the EEPROM (done anyway after a load when the EEPROM is enabled);\n"
     "                         this halts the controller, which stays halted unless /RESTART follows\n",
     Flash, PlanFlash, WindowFlash, "Flash the EEPROM of", true},
    {kStepClock, "/SETRTC", StepValue::None, nullptr, "setClock", "sets the clock",
     "  /SETRTC                set the controller's clock from this computer's clock\n", SetClock, PlanClock,
     WindowClock, nullptr, false},
    {kStepRestart, "/RESTART", StepValue::RestartKind, "restartKind", "restart", "restarts it",
     "  /RESTART COLD|HOT|RUN  restart at the end; a job without a window refuses any other value\n"
     "                         (exit status 64), a job in the window takes exactly these upper-case\n"
     "                         words and any other value switches its restart off\n",
     Restart, PlanRestart, WindowRestart, "Restart", false},
};

// The four-iterator std::equal also demands equal lengths, so "SETCLOCK" matches "setClock" but
// "setClockX" does not. The cast to unsigned char keeps tolower defined for bytes above 127.
bool SameWord(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::span<const JobStep> JobSteps() {
  // The span views the static table, so it stays valid for the program's whole run.
  return kSteps;
}

const JobStep* FindStep(std::string_view name) {
  // The match is exact and case-sensitive against the record name, unlike FindFleetAction.
  for (const JobStep& step : kSteps)
    if (name == step.name) return &step;
  return nullptr;
}

const JobStep* FindFleetAction(std::string_view word) {
  for (const JobStep& step : kSteps)
    if (step.fleetAction && SameWord(word, step.fleetAction)) return &step;
  return nullptr;
}

std::optional<int> RestartKindFromWord(std::string_view word) {
  // The match is case-sensitive: "cold" or "Hot" gives nothing.
  if (word == "COLD") return kRestartCold;
  if (word == "HOT") return kRestartHot;
  if (word == "RUN") return kRestartRunOnly;
  return std::nullopt;
}

const char* RestartKindWord(int kind) {
  // This is the inverse of RestartKindFromWord for the three kinds; any other number gives "?".
  switch (kind) {
    case kRestartHot:
      return "HOT";
    case kRestartCold:
      return "COLD";
    case kRestartRunOnly:
      return "RUN";
    default:
      return "?";
  }
}

}  // namespace corvane
