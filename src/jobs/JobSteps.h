// The steps of a command-line job in the order they run. One row ties together everything that
// names a step: the option that asks for it, the fleet job file's action word, the job record's
// names, the help text's lines and the function that runs it. Option parsing, the job's driver,
// the job record, the fleet job file and the help text all read this table, so a new step is a
// row here and its operation.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "jobs/CommandLineRun.h"

namespace corvane {

// What follows a step's option on the command line.
enum class StepValue {
  None,         // a switch (/BACKUP)
  Project,      // a project path (/LOAD PROJECT); here an absolute path begins with "/"
  RestartKind,  // exactly COLD, HOT or RUN; any other word switches the step off
};

// What a step's function works with: the job, its environment, the controller /IP found and the
// record the steps fill in.
struct StepRun {
  StepRun(const JobSettings& job, CommandLineEnvironment& env, JobResult& record)
      : job(job), env(env), record(record) {}

  const JobSettings& job;
  CommandLineEnvironment& env;
  JobResult& record;
  DeviceModel* device = nullptr;  // the controller the job found; none: the operations say so
  std::string value;              // the value of the running step's option
  // Steps that an earlier one asks for beyond the command line (the EEPROM check of a load asks
  // for the flash when the EEPROM is enabled).
  std::set<std::string> added;

  bool StopRequested() const;
  // The step ended the job: canceled before it began, or as the runner's last ending tells.
  JobResult Canceled(const char* step);
  JobResult Ended(const char* step);
  void Succeeded(const char* step);
};

// Nothing: on to the next step. A result: the job ends with it.
using StepEnd = std::optional<JobResult>;

struct JobStep {
  const char* name;         // in the job record ("backup", "clock"); also the key of JobSettings::steps
  const char* option;       // the command-line option ("/BACKUP")
  StepValue value;          // what the option takes
  const char* recordKey;    // where the record's "requested" keeps the option's value; nullptr: nowhere
  const char* fleetAction;  // the fleet job file's "action" word ("setClock"); nullptr: no fleet action
  const char* does;         // the help text's summary of the job ("backs it up")
  const char* help;         // the help text's lines of the option, each ending with "\n"
  StepEnd (*run)(StepRun& run);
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
