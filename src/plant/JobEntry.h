// One job as the inventory keeps it: the state it leaves on its controller's row, and its index row
// pointing into JOBS.JSONL (which stays the append-only log of every job).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plant/Fingerprint.h"

namespace corvane::plant {

struct JobEntry {
  std::int64_t started = 0;  // Unix seconds
  std::int64_t ended = 0;
  std::string origin;   // "console", "window" or "fleet"
  std::string steps;    // the steps that ran: "backup, compare"
  std::string outcome;  // "succeeded", "differs", "failed", "canceled", "skipped"
  std::string message;  // what the job's last step said
  std::optional<int> exitCode;
  std::string archive;                       // the archive a backup wrote
  std::string runFolder;                     // a fleet run's folder
  std::optional<std::int64_t> recordOffset;  // where the record's line starts in JOBS.JSONL
  bool backedUp = false;                     // a backup ran to its end: the row's last backup is this job's
  // What changed against the controller's version before (a first version changes all three).
  bool programChanged = false;
  bool cardsChanged = false;
  bool dataChanged = false;
  std::optional<Fingerprint> seen;  // what the controller reported, when it was reached
};

// A succeeded or differs outcome: the job ran to its end.
bool JobSucceeded(const std::string& outcome);
// An outcome that is a failure: not a success, not "skipped" (done in a former run) and not
// "nothing requested".
bool JobFailed(const std::string& outcome);

// What recording a job found.
struct RecordedJob {
  std::int64_t recordId = 0;
  FingerprintVerdict fingerprint = FingerprintVerdict::Same;
  std::string fingerprintChange;  // "was ..., now ..." for OtherDevice
};

// An index row read back.
struct JobIndexRow {
  std::int64_t id = 0;
  std::int64_t controllerId = 0;
  JobEntry job;
};

}  // namespace corvane::plant
