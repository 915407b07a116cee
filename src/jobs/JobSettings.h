// What a command line asks the shell to do: the job's settings as the two passes over the
// arguments leave them. Plain data; the job itself runs elsewhere.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "jobs/HistoryTarget.h"
#include "operations/Access.h"
#include "operations/TransferMode.h"
#include "protocol/ChannelSettings.h"

namespace corvane {

inline constexpr int kDefaultParallel = 4;
inline constexpr int kMaxParallel = 32;

struct JobSettings {
  // First pass.
  std::optional<std::string> portText;                   // /PORT: replaces the port field's text
  std::optional<std::string> timeoutText;                // /TIMEOUT: replaces the time-out field's text
  bool terminateAtEnd = true;                            // /DONOTTERMINATE clears it
  std::optional<std::vector<std::string>> excludeMasks;  // /EXCLUDE, split at ";"
  bool console = false;                                  // /CONSOLE: run without a window
  std::optional<TransferMode> transferMode;              // /TRANSFER; else the stored choice
  std::optional<bool> verifyAfterLoad;                   // /VERIFY, /NOVERIFY; else the stored choice
  bool compareData = false;                              // /COMPAREDATA: registers and databox count
  bool dataOnly = false;                                 // /DATAONLY: a load leaves the program out
  bool newDevice = false;      // /NEWDEVICE: another device at the controller's address is taken as its own
  bool helpRequested = false;  // /?, --help or -h
  bool versionRequested = false;  // --version or -V
  // A fleet run: the controllers, the action and the credentials come from this job file.
  std::optional<std::string> fleetFile;      // /FLEET
  int parallel = kDefaultParallel;           // /PARALLEL: controllers at a time
  bool plan = false;                         // /PLAN: look and tell, change nothing
  std::optional<std::string> resumeResults;  // /RESUME: a former run's results.jsonl
  bool noBackup = false;                     // /NOBACKUP: a load or flash without the backup first
  std::optional<std::string> planOut;        // /OUT: where /PLAN writes the plan for approval
  std::optional<std::string> approvedPlan;   // /APPROVED: the plan the run must still match
  std::optional<std::string> approver;       // /APPROVER: who approved it
  std::optional<std::string> metricsFile;    // /METRICS: the monitoring file written after the job or run
  // /CHANNEL and its kind's options (/COM, /BAUD, /STATION, /ROUTE, /ROUTEUSER, /ROUTEPLC); the
  // routing service's password only from CORVANE_ROUTE_PASSWORD. Never print the password.
  ChannelSettings channel;

  // Second pass.
  std::vector<std::string> addresses;  // /IP values in order; each one is searched once
  // The steps asked for (JobSteps.h), by name, with the value of their option: the project of
  // /LOAD and /COMPARE, the word of /RESTART; empty for a switch such as /BACKUP.
  std::map<std::string, std::string> steps;
  // interactive: /QUERIES (first pass). credentials.user: /USERNAME. credentials.password: /PASSWORD,
  // or CORVANE_PASSWORD from the environment, which wins; never print it.
  Access access;
  // Where /PASSWORD values stand among the arguments (from 0), so that the program can wipe them
  // from its command line, which other local users can read.
  std::vector<std::size_t> passwordArguments;

  // Mistakes in the options this build added (the historical options never fail). They quote
  // no argument that could be a password.
  std::vector<std::string> usageErrors;
  // Known options with a value they cannot take (/RESTART cold, /IP 127.0.0.1111). The window keeps
  // the historical meaning (the option does nothing); a job without a window refuses to start,
  // since it would end "succeeded" without doing what was asked.
  std::vector<std::string> valueErrors;
  // 1-based positions of the arguments no option took; they are ignored.
  std::vector<std::size_t> ignoredArguments;

  // Not from the command line: where a successful backup is recorded (the shell's settings, and a
  // fleet's name of the controller).
  HistoryTarget history;

  bool Requested(const std::string& step) const { return steps.count(step) != 0; }
  // The value of a requested step's option; empty when it has none or was not requested.
  std::string Value(const std::string& step) const {
    const auto found = steps.find(step);
    return found == steps.end() ? std::string() : found->second;
  }
  // Whether the job does anything to a controller (and so ends the program when it succeeds).
  bool ActionRequested() const { return !steps.empty(); }

  bool operator==(const JobSettings&) const = default;
};

}  // namespace corvane
