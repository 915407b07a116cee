// What a step's window function (JobSteps.h) works with when the window runs the step as a command
// on one controller: the controller the command targets, the option's value and what the window
// hands the step (the project, the restart it offers afterwards, where new archives go), and the
// window job that records it. The window fills in its part, and RunWindowStep does the rest, so a
// new step reaches the window through its row.
#pragma once

#include <string>

#include "jobs/HistoryTarget.h"
#include "jobs/JobSteps.h"
#include "jobs/WindowJob.h"
#include "operations/ContentComparison.h"
#include "operations/LoadCommand.h"
#include "operations/ToolbarCommands.h"

namespace corvane {

struct WindowStep {
  ToolbarTarget target;  // the controller the command works on
  std::string value;     // the value of the step's option (a project's path, the restart word)
  const TKeloProject* project = nullptr;  // load, compare: the project (the window's own copy)
  RestartChoice* restart = nullptr;       // load: the restart the window offers after it
  CompareOptions compare;                 // compare: what counts in the verdict
  HistoryTarget history;                  // backup: where its versions go; an empty folder: nowhere
  AddProjectFunction addProject;          // an archive the step made, for the project list

  // Set by RunWindowStep for the step's function.
  OperationContext* ctx = nullptr;
  WindowJob* job = nullptr;
};

// Runs `step` as the window's command on `run.target`: the step's window function inside a window
// job, finished and returned to the caller to record. Returns whether it ran to its end.
bool RunWindowStep(const JobStep& step, OperationContext& ctx, WindowStep& run, WindowJob& job);

// The window functions of the steps.
bool WindowBackup(WindowStep& run);
bool WindowCompare(WindowStep& run);
bool WindowLoad(WindowStep& run);
bool WindowFlash(WindowStep& run);
bool WindowClock(WindowStep& run);
bool WindowRestart(WindowStep& run);

}  // namespace corvane
