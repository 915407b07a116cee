// What a step's function (JobSteps.h) works with when a command-line job runs it: the job, its
// environment, the controller /IP found and the job's result, which the steps fill in as they run.
#pragma once

#include <set>
#include <string>

#include "jobs/CommandLineRun.h"

namespace corvane {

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
  // The step ended the job: canceled before it began, or as the kind of the runner's last ending
  // tells. Both record the step and the job's ending, and return false (the job goes no further).
  bool Canceled(const char* step);
  bool Ended(const char* step);
  // A step that succeeds reports no ending of its own; the runner's last one may be older.
  void Succeeded(const char* step);
};

}  // namespace corvane
