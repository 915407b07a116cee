// The command-line job: find the controller named by /IP, then run the steps of JobSteps.h in their
// order, each only when asked for and each only after the ones before it succeeded: back it up,
// compare it with a project, load a project (with the EEPROM check that follows a load), flash the
// EEPROM, set the clock and restart it. The comparison comes after the backup and before the load,
// so it shows what the load is about to change; a difference is its finding, not a failure, and the
// job goes on. The same job runs with and without a window; what it shows goes through the
// operation context's interfaces.
#pragma once

#include <functional>
#include <string>

#include "discovery/DeviceModel.h"
#include "jobs/ConnectionFields.h"
#include "jobs/JobResult.h"
#include "jobs/JobSettings.h"
#include "operations/OperationContext.h"
#include "projects/ProjectFolderScan.h"

namespace corvane {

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
  // Asked once the controller has answered, before any step, with the job's settings from there on
  // (the history target follows the controller's row in the plant): a text stops the job there,
  // before anything is sent to change the controller (another device answers where the plant
  // knows one).
  std::function<std::string(const DeviceModel& device, JobSettings& job)> deviceFound = {};
};

// Runs the job. When it leaves the controller halted (or unsure), its log ends with a line that
// says so (ControllerLeftLogLine).
JobResult CommandLineRun(const JobSettings& job, CommandLineEnvironment& env);

// How an operation that returned failure ended, from the kind of the runner's last ending (or a
// cancel still pending): canceled, access refused, no device, no space, or failed.
JobOutcome OutcomeOfLastEnding(const OperationContext& ctx);

// The project file a /LOAD or /COMPARE path names: an absolute path as it is; a relative one in the
// current folder first, then in the program's folder.
std::string ResolveLoadPath(const std::string& path, const std::string& currentFolder,
                            const std::string& programFolder);

}  // namespace corvane
