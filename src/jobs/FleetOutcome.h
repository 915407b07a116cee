// How one controller of a fleet run ended, as the summary, the table and the results show it.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "discovery/DeviceModel.h"
#include "jobs/JobResult.h"
#include "jobs/JobSettings.h"

namespace corvane {

enum class FleetStatus {
  Succeeded,  // the job ran to its end (a plan: the controller is ready for it)
  Failed,     // the job or the plan ended early; `reason` says why
  Canceled,   // stopped by Ctrl+C, or not started because of it
  Skipped,    // done by the former run that /RESUME names
  Differs,    // a comparison ran to its end and found the controller different from the project
};

const char* FleetStatusName(FleetStatus status);
// "2024-03-14T09:05:00Z"; empty for 0.
std::string UtcTimeText(std::time_t t);

// The pre-load backup loaded back after a load whose verification failed.
struct FleetRestore {
  JobSettings settings;  // the restoring job's (its record is built from them)
  JobResult job;
  int exitCode = 0;
  std::time_t started = 0;
  std::time_t ended = 0;
  bool restored = false;  // loaded, verified and restarted as the original job would
};

struct FleetOutcome {
  FleetStatus status = FleetStatus::Failed;
  JobResult job;        // of the controller's command-line job
  int exitCode = 0;     // the single job's exit status for the same ending
  std::string reason;   // failed or canceled: why, in one line
  std::string plan;     // a plan: what the run would do
  std::string archive;  // a backup: the archive's path
  std::string log;      // the controller's log file
  std::time_t started = 0;
  std::time_t ended = 0;
  DeviceState device;     // what the controller reported
  std::string plantName;  // the controller's name in the plant inventory; empty: not known there
  char series = 0;        // a plan: the controller's series letter; 0 when not read
  // The load's verification failed: what was done about it ("stop" leaves this empty).
  bool verifyFailed = false;
  std::optional<FleetRestore> restore;
  // Not started: the run's failure budget was used up before its turn came.
  bool budgetSkipped = false;
};

}  // namespace corvane
