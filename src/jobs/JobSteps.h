// The steps of a command-line job in the order they run. One row ties together everything that
// names a step: the option that asks for it, the fleet job file's action word, the job record's
// names, the help text's lines, the function that runs it, the fleet plan's check and the window's
// command with its question. Option parsing, the job's driver, the job record, the fleet job file,
// the fleet plan, the help text and the window all read this table, so a new step is a row here,
// its functions and its operation (in the window, its button and menu entry besides).
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "jobs/StepNames.h"

namespace corvane {

// What a step's functions work with, each in its own header: a command-line job's run (StepRun.h),
// a fleet plan's check (StepPlan.h) and the window's command (WindowStep.h).
struct StepRun;
struct StepPlan;
struct WindowStep;

// What follows a step's option on the command line.
enum class StepValue {
  None,         // a switch (/BACKUP)
  Project,      // a project path (/LOAD PROJECT); here an absolute path begins with "/"
  RestartKind,  // exactly COLD, HOT or RUN; any other word switches the step off
};

struct JobStep {
  const char* name;         // in the job record (StepNames.h); also the key of JobSettings::steps
  const char* option;       // the command-line option ("/BACKUP")
  StepValue value;          // what the option takes
  const char* recordKey;    // where the record's "requested" keeps the option's value; nullptr: nowhere
  const char* fleetAction;  // the fleet job file's "action" word ("setClock"); nullptr: no fleet action
  const char* does;         // the help text's summary of the job ("backs it up")
  const char* help;         // the help text's lines of the option, each ending with "\n"
  // Runs the step in a command-line job: true goes on to the next step; false ended the job (the
  // record says how).
  bool (*run)(StepRun& run);
  // A fleet run's /PLAN: checks the controller for the step and says what it would do; false: not
  // ready (the plan says why). nullptr: the step is only named.
  bool (*plan)(StepPlan& plan);
  // The window's command on one controller: whether it ran to its end (WindowStep.h).
  bool (*window)(WindowStep& step);
  // The window's question before the step runs on several controllers at once ("Restart" 3
  // controllers?); nullptr: it asks none.
  const char* manyQuestion;
  // On several controllers the window first asks whether each one is backed up before it changes.
  bool backupFirst;
};

// Every step in the order a job runs them.
std::span<const JobStep> JobSteps();
// The step of this name; nullptr when there is none.
const JobStep* FindStep(std::string_view name);
// The step of this fleet action word in any letter case; nullptr when there is none.
const JobStep* FindFleetAction(std::string_view word);

// The restart kind of a /RESTART word (exactly "COLD", "HOT" or "RUN"); nothing for another word.
std::optional<int> RestartKindFromWord(std::string_view word);
// "COLD", "HOT" or "RUN"; "?" for a number that is no restart kind.
const char* RestartKindWord(int kind);

}  // namespace corvane
