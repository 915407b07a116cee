/*
 * Plans a controller's job steps without running them. Each Plan function checks what the step
 * needs, using the project, the card state, the series or the EEPROM state, and then writes the
 * sentence of what the step would do into `would`. When a check fails, Fail records the outcome
 * kind, the step and the reason on the plan's outcome. It adds a "NOT READY" line and returns
 * false, so every check can return its result directly. ReadCard and CanReadProject are the shared
 * checks, and both add to the plan's lines or go through Fail.
 */
#include "jobs/StepPlan.h"

#include "base/KeloError.h"
#include "discovery/ControllerRequests.h"
#include "jobs/FleetControllerJob.h"
#include "jobs/JobSteps.h"
#include "projects/KeloProject.h"
#include "protocol/ErrorCodes.h"
#include "protocol/FileService.h"

namespace corvane {
namespace {

std::string NameOnly(const std::string& path) {
  // Only '/' splits the path: "dir/x.prg" gives "x.prg", and a path without a slash comes back
  // unchanged.
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool StepPlan::HasProgram() const {
  // A controller without a program reports kNoProgramName as its program's name.
  return info.programName != kNoProgramName;
}

std::string StepPlan::RestartAfter() const {
  // The result is either empty or ", then restart <kind>", ready to append to a `would` sentence.
  return run.job.restart ? std::string(", then restart ") + RestartKindWord(run.job.restartKind)
                         : std::string();
}

// Returning false here lets the checks above end with "return Fail(...)" and pass the failure up.
bool StepPlan::Fail(JobOutcome kind, const char* step, const std::string& reason) {
  outcome.job.EndAt(kind, step);
  outcome.reason = reason;
  lines.push_back("NOT READY: " + reason);
  return false;
}

bool StepPlan::CanReadProject(const char* step, StringList* programs, StringList* cardFiles) {
  // The project is read from the controller's own folder, under the file name the fleet gives it.
  TKeloProject project(ControllerFolder(run, controller));
  project.SetFileName(controller.project);
  try {
    const StringList found = project.ProgramFiles();
    if (programs) *programs = found;
    // Empty names and names ending in '/' or '\' are folders, not files, so they are not counted
    // as card files.
    if (cardFiles)
      for (const std::string& name : project.DiskFiles())
        if (!name.empty() && name.back() != '/' && name.back() != '\\') cardFiles->push_back(name);
  } catch (const KeloError& error) {
    // Only a KeloError becomes a plan failure for `step`; any other exception passes up unchanged.
    return Fail(JobOutcome::Failed, step,
                "cannot read the project " + controller.project + ": " + error.what());
  }
  return true;
}

bool StepPlan::ReadCard(const char* step, bool& present) {
  DiskStatus status;
  // LastError is reset first, so that a code left by an earlier request is not reported for this
  // one.
  com.LastError = 0;
  if (!com.DiskInfo(status)) {
    // A refusal gets its own outcome kind, AccessRefused, while every other error is a plain
    // failure that shows its code.
    if (com.LastError == err::AccessRefused)
      return Fail(JobOutcome::AccessRefused, step, "the controller refuses to tell its memory card's state");
    return Fail(JobOutcome::Failed, step,
                "cannot read the memory card's state (" + std::to_string(com.LastError) + ")");
  }
  // Status 24, or no capacity: no card; any other status is a card fault the run stops at.
  if (status.status != 0 && status.status != 24)
    return Fail(JobOutcome::Failed, step, "the memory card reports status " + std::to_string(status.status));
  // A card is present only with status 0 and a totalKB of at least 1 when read as int32. Status 24
  // gives no card, and so does status 0 with 0 KB.
  present = status.status == 0 && static_cast<int32_t>(status.totalKB) >= 1;
  lines.push_back(present ? "MEMORY CARD: " + std::to_string(status.totalKB) + " KB" : "MEMORY CARD: NONE");
  return true;
}

bool PlanBackup(StepPlan& plan) {
  // A controller without a program gives its memory card alone; with neither, the backup would end
  // with nothing downloaded.
  if (!plan.HasProgram()) {
    // With no program, the card decides: no card fails the step, and a card makes the backup a
    // card-only one.
    bool card = false;
    if (!plan.ReadCard(kStepBackup, card)) return false;
    if (!card)
      return plan.Fail(JobOutcome::Failed, kStepBackup,
                       "nothing to back up: the controller holds no program and no memory card");
    plan.would = "back up the memory card (the controller holds no program)";
    return true;
  }
  // The card part here comes from the controller's information, not from ReadCard.
  plan.would = "back up " +
               (plan.HasProgram() ? plan.info.programName + " " + plan.info.programVersion
                                  : std::string("(no program)")) +
               (plan.info.cardPresent ? " with its memory card" : "");
  return true;
}

bool PlanCompare(StepPlan& plan) {
  // With no output lists, the project is only checked to be readable.
  if (!plan.CanReadProject(kStepCompare)) return false;
  // Reading changes nothing, and a program of another series, or none, is a difference the run
  // reports.
  plan.would = "read the controller and compare it with " + NameOnly(plan.controller.project) +
               (plan.run.job.compareData ? " (registers and databox included)" : "") +
               (plan.HasProgram() ? "" : "; it holds no program, so the program would differ");
  return true;
}

// The project's program against this controller's series, with the very check the load makes.
bool PlanLoad(StepPlan& plan) {
  const FleetController& c = plan.controller;
  StringList programs, cardFiles;
  if (!plan.CanReadProject(kStepLoad, &programs, &cardFiles)) return false;
  // The load leaves the project's card files out (with a warning) where no card is in.
  if (!cardFiles.empty()) {
    bool card = false;
    // The card is read only when the project has card files, so projects without them need no card
    // request.
    if (!plan.ReadCard(kStepLoad, card)) return false;
    if (!card)
      return plan.Fail(JobOutcome::Failed, kStepLoad,
                       "the project holds " + std::to_string(cardFiles.size()) +
                           " memory-card files and the controller has no memory card");
  }
  plan.would = "load " + NameOnly(c.project);
  // A data-only load skips the series check because the controller keeps its program.
  if (plan.run.job.dataOnly) {
    plan.would += " (its data alone; the controller keeps its program)";
  } else if (programs.empty()) {
    plan.would += " (it holds no program; the rest of the project would be sent)";
  } else {
    bool fits = false;
    // The series is checked against the first program file only, the same file the load would
    // take.
    const int checked =
        CheckProgramFileSeries(plan.com, c.address, c.port, c.timeoutMs, programs.front(), fits);
    if (checked != kRequestOk)
      return plan.Fail(JobOutcome::Failed, kStepLoad,
                       "cannot read the controller's series (" + std::to_string(checked) + ")");
    // The load takes the first of the project's programs, and only that one.
    const std::string& program = programs.front();
    // The message names the series letter as `com` has it after the check, and the file extension
    // that series takes.
    if (!fits)
      return plan.Fail(JobOutcome::Failed, kStepLoad,
                       "the project's program " + NameOnly(program) +
                           " does not fit this controller (series " +
                           std::string(1, plan.com.SeriesLetter()) + " takes " +
                           ProgramFileExtension(plan.com.SeriesLetter()) +
                           " files); the load would stop before the halt unless \"dataOnly\" says its data "
                           "alone is meant");
    plan.would += " (program " + NameOnly(program) + ")";
  }
  // Every branch that reaches this line gets the restart suffix.
  plan.would += plan.RestartAfter();
  return true;
}

bool PlanFlash(StepPlan& plan) {
  if (!plan.HasProgram())
    return plan.Fail(JobOutcome::Failed, kStepFlash, "the controller holds no program to flash");
  const FleetController& c = plan.controller;
  bool enabled = false;
  // A disabled EEPROM is not a failure, since the flash would enable it; only a failed read stops
  // the plan.
  if (ReadEepromState(plan.com, c.address, c.port, c.timeoutMs, enabled) != kRequestOk)
    return plan.Fail(JobOutcome::Failed, kStepFlash, "cannot read the EEPROM state");
  plan.would = std::string("halt and flash the EEPROM with ") + plan.info.programName + " (EEPROM " +
               (enabled ? "enabled" : "disabled, would be enabled") + ")";
  return true;
}

bool PlanClock(StepPlan& plan) {
  // Setting the clock has no precondition, so this plan never fails.
  plan.would = "set the clock from this computer's";
  return true;
}

bool PlanRestart(StepPlan& plan) {
  if (!plan.HasProgram())
    return plan.Fail(JobOutcome::Failed, kStepRestart, "the controller holds no program to run");
  // The current state is shown so that the report tells what the restart would change.
  plan.would = std::string("restart ") + RestartKindWord(plan.run.job.restartKind) + " (now " +
               (plan.info.running ? "running" : "halted") + ")";
  return true;
}

}  // namespace corvane
