// The job file of a fleet run: one action and the controllers it goes to, read and checked before
// any controller is touched. Passwords never stand in the file: each controller names an
// environment variable or a file that holds its password.
//
//   {
//     "action": "backup" | "compare" | "load" | "flash" | "setClock" | "restart",  (JobSteps.h)
//     "project": "LINE.ZIP",            load, compare: the project of every controller without its own
//     "compareData": false,             compare: registers and databox count in the verdict
//     "dataOnly": false,                load: the project's data alone, the controller keeps its program
//     "backupFirst": true,              load, flash: each controller is backed up before its halt
//     "onVerifyFailure": "stop" | "restore",  load: a failed verification leaves the controller halted,
//                                       or loads the pre-load backup back, verifies it and restarts
//     "canary": 1,                      the first controllers run alone; one that fails stops the run
//     "batchSize": 3,                   the rest in batches, /PARALLEL at a time within a batch
//     "maxFailures": 2 | "maxFailurePercent": 20,   no controller starts once more have failed
//     "restart": "COLD" | "HOT" | "RUN", restart: its kind; load: restart after the load
//     "port": 61682, "timeoutMs": 500,  defaults of the controllers (else /PORT, /TIMEOUT, settings)
//     "user": "service", "passwordEnv": "VAR" | "passwordFile": "FILE",   defaults as well
//     "historySite": "plant-a",         the branch prefix of this plant's controllers (else the setting)
//     "historyRemote": "ssh://...",     where the changed history branches go after the run
//     "metricsFile": "corvane.prom",    the run's monitoring file (Prometheus textfile collector)
//     "notify": "COMMAND ARGS",         told of changes, failures, recoveries (else Notify_Command)
//     "notifyData": false,              a change of registers or databox alone is told too
//     "staleDays": 8,                   a controller without success for longer is told as stale
//     "comment": "...",
//     "inventory": {"site": "plant-a", "tags": ["nightly"]},   rows of Plant.db (FleetInventory.h)
//     "controllers": [
//       { "name": "Press 1", "address": "192.0.2.10", "port": 61682, "timeoutMs": 500,
//         "user": "service", "passwordEnv": "PRESS1_PASSWORD" | "passwordFile": "press1.secret",
//         "project": "PRESS.ZIP", "comment": "...",
//         "channel": "UDP" | "TCP" | "SERIAL" | "USB" | "ROUTE",   the way to it (else UDP)
//         "com": "COM1", "baud": "19200", "station": "0",          SERIAL; "station" USB as well
//         "route": "HOST:PORT", "routeUser": "...", "routePlc": "..." }   ROUTE
//     ]
//   }
//
// "controllers", "inventory" or both: the inventory's rows first, then the listed controllers; one
// listed again (the same address and port) runs once, under the inventory's name.
//
// "address" belongs to UDP and TCP; the other channels reach the controller on their line. The
// routing service's password comes from CORVANE_ROUTE_PASSWORD alone.
//
// Relative paths are taken relative to the job file's folder. Unknown keys are mistakes, and any key
// named like a password in clear refuses the whole file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/JobSteps.h"
#include "protocol/ChannelSettings.h"

namespace corvane {

// The action of a fleet run: a step of the command-line job that has a word for the job file.
using FleetAction = const JobStep*;

// The word of the job file ("backup", "setClock", ...).
inline const char* FleetActionName(FleetAction action) {
  return action->fleetAction;
}

// The longest controller name a job file may give, in bytes: the name becomes a file name and a
// level of the history's branch name, where each byte may grow to three ("%20"), and both must stay
// within the file system's 255 bytes.
inline constexpr std::size_t kMaxControllerNameBytes = 64;

struct FleetController {
  std::string name;     // as shown; unique; at most kMaxControllerNameBytes
  std::string folder;   // the name as a file name of the run folder (unique without regard to case)
  std::string address;  // dotted IPv4
  uint16_t port = 0;
  int timeoutMs = 0;
  std::string user;
  std::string password;  // read from its source; never printed, logged or stored
  // "set VAR" or "create FILE" when the password named for it is not there: the controller fails
  // alone (access refused) and its plan says what to do; empty otherwise.
  std::string passwordMissing;
  std::string project;      // load: the project file's absolute path
  ChannelSettings channel;  // the way to it; UDP unless the entry names another
  // Address and port (or the line): the one controller behind them, whatever the entry is called.
  std::string Key() const {
    return channel.Addressed()
               ? address + ":" + std::to_string(port)
               : std::string(ChannelKindOf(channel.name).word) + " " + ChannelPlace(channel, address);
  }
};

// An entry that names a controller listed before it; it does not run a second time.
struct FleetDuplicate {
  std::string name;
  std::string key;
  std::string sameAs;  // the name of the entry that runs
};

// What a load does when its verification finds the controller different from the project.
enum class VerifyFailure {
  Stop,     // the controller stays halted
  Restore,  // the pre-load backup is loaded back, verified, and the controller restarted as the job would
};
// "stop" or "restore".
const char* VerifyFailureWord(VerifyFailure what);

struct FleetJob {
  FleetAction action = nullptr;  // set by ReadFleetJob
  bool restart = false;          // restart at the end (the restart action always)
  int restartKind = 0;           // RestartKind
  bool compareData = false;      // compare: registers and databox count in the verdict
  bool dataOnly = false;         // load: the project's data alone, the controller keeps its program
  // A controller where the plant inventory knows another CPU type is taken as the new one, not
  // stopped before a load, flash or restart.
  bool newDevice = false;
  // Load, flash: each controller is backed up first; one whose backup fails ends there, before its halt.
  bool backupFirst = false;
  // Load: what a failed verification leads to.
  VerifyFailure onVerifyFailure = VerifyFailure::Stop;
  // The failure budget: the canary's controllers run first and alone, then the others in batches;
  // 0 is none (every controller in one batch). Once the failures exceed the budget no controller
  // starts.
  int canary = 0;
  int batchSize = 0;
  std::optional<int> maxFailures;
  std::optional<int> maxFailurePercent;
  std::vector<FleetController> controllers;
  std::vector<FleetDuplicate> duplicates;
  std::string historySite;    // empty: the setting's
  std::string historyRemote;  // empty: the setting's
  std::string metricsFile;    // absolute; empty: none
  std::string notify;         // the notify command; empty: the setting's
  bool notifyData = false;    // a data-only change is told too
  int staleDays = 0;          // a controller without success for longer is told as stale; 0: the default
  // The variables the file takes passwords from ("passwordEnv"): kept from the notify command.
  std::vector<std::string> passwordVariables;
  // The names only label the rows (a run started in the window): the history's branches are named
  // by address and port, as the single jobs name them.
  bool historyByAddress = false;
};

// What a controller gets when neither it nor the file says otherwise.
struct FleetDefaults {
  uint16_t port = 61682;
  int timeoutMs = 500;
};

// A controller's name as a file name of the run folder.
std::string FleetFolderName(const std::string& name);

// Reads and checks the job file at `path`. False with `error` (one line, naming the entry and key,
// never a value that could be a password) when the file cannot be run as it is.
// `routePassword`: the value of CORVANE_ROUTE_PASSWORD, which every ROUTE controller logs in with.
// `dataFolder`: the data folder whose Plant.db an "inventory" key selects from (FleetInventory.h);
// empty, the key is refused.
bool ReadFleetJob(const std::string& path, const FleetDefaults& defaults, FleetJob& job, std::string& error,
                  const std::string& routePassword = {}, const std::string& dataFolder = {});
// The same for the job file's bytes: `path` names it in messages, and its folder is where the
// file's relative names (projects, password files, the metrics file) lie.
bool ParseFleetJob(std::string_view text, const std::string& path, const FleetDefaults& defaults,
                   FleetJob& job, std::string& error, const std::string& routePassword = {},
                   const std::string& dataFolder = {});

// Why a git remote's URL cannot be taken ("user:password@" in it); empty when it can.
std::string RemoteUrlProblem(const std::string& url);

}  // namespace corvane
