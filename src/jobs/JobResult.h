// What a job came to: how it ended, every step that ran, and what the steps found. The step runner
// fills it in as the steps run (CommandLineRun.h), and every record of a job is written from it: the
// console's, the fleet's and the window's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jobs/HistoryRecord.h"
#include "jobs/JobOutcome.h"
#include "operations/ArchiveManifest.h"
#include "operations/ContentComparison.h"
#include "operations/ControllerLeft.h"
#include "operations/VerifiedPart.h"

namespace corvane {

// How one step of the job ended.
struct StepRecord {
  std::string step;  // a step's name (StepNames.h): "search", a step of JobSteps.h, "EEPROM check"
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

  // The job ends here: how, and at which step.
  void EndAt(JobOutcome how, std::string atStep) {
    outcome = how;
    step = std::move(atStep);
  }
};

// The console's exit status for how a job ended (ExitCodes.h).
int JobExitCode(const JobResult& result);

}  // namespace corvane
