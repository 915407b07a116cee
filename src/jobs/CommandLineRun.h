// The command-line job: find the controller named by /IP, then run the steps of JobSteps.h in their
// order, each only when asked for and each only after the ones before it succeeded: back it up,
// compare it with a project, load a project (with the EEPROM check that follows a load), flash the
// EEPROM, set the clock and restart it. The comparison comes after the backup and before the load,
// so it shows what the load is about to change; a difference is its finding, not a failure, and the
// job goes on. The same job runs with and without a window; what it shows goes through the
// operation context's interfaces.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discovery/DeviceModel.h"
#include "jobs/BackupHistory.h"
#include "jobs/ConnectionFields.h"
#include "jobs/JobSettings.h"
#include "operations/ArchiveManifest.h"
#include "operations/ContentComparison.h"
#include "operations/ControllerLeft.h"
#include "operations/OperationContext.h"
#include "operations/VerifiedPart.h"
#include "projects/ProjectFolderScan.h"

namespace corvane {

enum class JobOutcome {
  NothingRequested,  // no action was asked for (a found device may still be selected)
  Succeeded,         // every requested step succeeded
  Differs,           // every requested step succeeded, and the comparison found a difference
  NoDevice,          // an action was asked for without a usable /IP ("No device selected!")
  DeviceNotFound,    // nothing answered at an /IP address
  AccessRefused,     // password protection, or a refused login
  Canceled,          // stopped by the user
  Failed,            // an operation failed
};

// "succeeded", "failed", ... as the job record writes an outcome.
const char* JobOutcomeName(JobOutcome outcome);

// How one step of the job ended.
struct StepRecord {
  std::string step;  // "search", a step's name (JobSteps.h), or "EEPROM check" after a load
  JobOutcome outcome = JobOutcome::Succeeded;
  std::string message;  // the operation's last message ("Done!", "Verification failed!", ...)
};

struct JobResult {
  JobOutcome outcome = JobOutcome::NothingRequested;
  bool terminate = false;         // the program ends by itself (after its 2-second wait)
  std::string step;               // the step that ended the job, for messages ("backup", "load", ...)
  bool deviceFound = false;       // an /IP address answered (the device holds what it told)
  std::vector<StepRecord> steps;  // every step that ran, in order
  std::string archivePath;        // the archive a backup step wrote
  // The archive's size and SHA-256 as the backup step read them; nothing: not read (yet).
  std::optional<FileSum> archiveSum = std::nullopt;
  std::vector<VerifiedPart> verification;  // what the load's verification found
  // What the comparison found, when /COMPARE ran to its end.
  std::optional<ComparisonReport> comparison = std::nullopt;
  // What the history made of the backup, when the job's backups are recorded.
  std::optional<HistoryRecord> history = std::nullopt;
  // Requests sent again for want of a reply (the search's and the connections'): a network to look at.
  uint32_t repeatedRequests = 0;
  // The run state the job left the controller in (Untouched when it changed none).
  ControllerLeft controllerLeft = ControllerLeft::Untouched;
  bool restartSkipped = false;  // a restart was asked for and a step before it ended the job
  // The warnings the job's log reported ("***** WARNING: ... *****"), in order.
  std::vector<std::string> warnings;
};

struct CommandLineEnvironment {
  OperationContext& ctx;
  ConnectionFields& fields;
  // A job keeps no project list (that is the window's): it reads no archive but the ones it names
  // or makes, however many backups the data folder keeps.
  ProjectFolders folders;
  // The job's device once /IP found it (the desktop shows it as a tile).
  DeviceModel& device;
  // A message box: text and caption.
  std::function<void(const std::string& text, const std::string& caption)> showError;
  // Asked before each step: true stops the job there (Ctrl+C on the console).
  std::function<bool()> stopRequested;
  // The 2 seconds before a successful job ends the program.
  std::function<void(int ms)> wait;
  // Where a relative /LOAD path is looked for first (the current folder; empty: none).
  std::string currentFolder;
};

// Runs the job. When it leaves the controller halted (or unsure), its log ends with a line that
// says so (ControllerLeftLogLine).
JobResult CommandLineRun(const JobSettings& job, CommandLineEnvironment& env);

// How an operation that returned failure ended, from the runner's last ending: canceled, access
// refused, no device, or failed.
JobOutcome OutcomeOfLastEnding(const OperationContext& ctx);

// The console's exit status for how a job ended (ExitCodes.h).
int JobExitCode(const JobResult& result);

// The project file a /LOAD or /COMPARE path names: an absolute path as it is; a relative one in the
// current folder first, then in the program's folder.
std::string ResolveLoadPath(const std::string& path, const std::string& currentFolder,
                            const std::string& programFolder);

}  // namespace corvane
