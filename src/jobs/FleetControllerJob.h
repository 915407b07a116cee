// One controller of a fleet run: its command-line job, run exactly as a single job runs it but on
// objects of its own (runner, protocol object, prompts that ask nothing, device model, settings
// fields) and in a folder of its own, so that several run side by side. Or, for /PLAN, the look at
// the controller that changes nothing.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "jobs/FleetBoard.h"
#include "jobs/FleetJobFile.h"
#include "jobs/FleetOutcome.h"
#include "jobs/JobSettings.h"
#include "jobs/NotifySend.h"
#include "jobs/RunningRunners.h"
#include "jobs/StartUpState.h"

namespace corvane {

// What every controller of one run shares; nothing here changes while the run goes on.
struct FleetRunShared {
  const FleetJob& job;
  const JobSettings& commandLine;  // transfer mode, verification and exclusions apply to every controller
  StartUpState startUp;
  std::string runFolder;  // ends with "/"
  std::function<bool()> stopRequested;
  RunningRunners& runners;
  std::string logFilePath;  // where the sessions go; empty: LOGFILE.TXT in the current folder
  NotifySetup notify = {};  // who is told of the controllers' changes and failures
  // Each controller's jobs before this run, by "address:port" (empty without a notify command).
  std::map<std::string, ControllerPast> pasts = {};
};

// The notify command of a run: the job file's "notify" (else the setting's), its "notifyData" and
// "staleDays", its password variables kept from the command.
NotifySetup FleetNotifySetup(const FleetJob& job, const StartUpState& startUp);

// The single job's settings for this controller: its address, port, time-out and user name, and
// the run's action; it asks nothing and never waits to end. The password is left out (records
// are built from these settings): the job that runs adds it, and wipes it when it ends.
JobSettings ControllerJobSettings(const FleetRunShared& run, const FleetController& controller);

// Where the controller's files go: its own folder below the run (backups, and scratch that is
// removed at the end), and its log file beside it.
std::string ControllerFolder(const FleetRunShared& run, const FleetController& controller);
std::string ControllerLogPath(const FleetRunShared& run, const FleetController& controller);

// Runs the controller's job, shows it on `row` of the board, writes its log file, appends its
// session to LOGFILE.TXT and fills `line` with its line of results.jsonl.
FleetOutcome RunFleetController(const FleetRunShared& run, const FleetController& controller,
                                FleetBoard& board, std::size_t row, nlohmann::json& line);

// /PLAN: finds the controller, reads its identity and program, checks what the action needs (the
// project's program against the controller's series, a program to restart) and says what the run
// would do. Only reading requests (and a login where credentials are given) reach the controller.
FleetOutcome PlanFleetController(const FleetRunShared& run, const FleetController& controller,
                                 FleetBoard& board, std::size_t row, nlohmann::json& line);

}  // namespace corvane
