// A new Plant.db made from the job records of JOBS.JSONL, for a database that is damaged, lost or
// of a newer version. The old file is kept beside it under another name, never deleted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/BoundedJson.h"
#include "plant/JobEntry.h"

namespace corvane::plant {

struct RebuildReport {
  std::string setAside;  // where the old database went; empty when there was none
  int records = 0;       // job records taken
  int versions = 0;      // versions of the history taken (those newer than the rows' last backup)
  int skipped = 0;       // lines that are no job record, plans, and controllers done in a former run
  int controllers = 0;   // rows in the new database
  std::vector<std::string> refused;  // records whose controller could not be resolved, with why
};

// One job record as the inventory takes it, with the controller it names: a fleet's name (empty
// for a console or window job) and how it was reached. False for a record that names no
// controller, or that is no job (a fleet's plan, a controller done in a former run).
struct RecordedController {
  std::string name;
  std::string address;
  int port = 0;
  JobEntry job;
};
bool ReadJobRecordEntry(const nlohmann::json& record, int defaultPort, RecordedController& entry);

// Moves Plant.db (with its -wal and -shm files) aside as Plant.db.<UTC time>.old, makes a new one
// and records each job of the data folder's JOBS.JSONL in it, in the file's order. Then, with
// `historyFolder` (the backup history's repository, when there is one), each controller branch
// becomes a row (its name and site from the branch, its address from the newest version) and each
// version newer than the row's last backup a backup on it, with the kinds of change it holds: the
// history outlives a JOBS.JSONL that was lost or cut short.
RebuildReport RebuildPlant(const std::string& dataFolder, int defaultPort, std::int64_t now,
                           const std::string& historyFolder = {});

}  // namespace corvane::plant
