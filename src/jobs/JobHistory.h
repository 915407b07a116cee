// The job records of JOBS.JSONL (after its older, compressed parts: JobRecordFiles.h) read back for
// the window's history: console jobs, fleet runs and the window's own commands alike. The file may be large
// and is written by other programs, so it is read a line at a time and a line that is no record is skipped
// (and counted), never fatal.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The text at `path` in a job record ({"controller", "address"}); empty where the path leads to no
// text, as in records written before that field was kept.
std::string RecordText(const nlohmann::json& record, std::initializer_list<const char*> path);

// The newest records kept for the view; older ones are counted only.
inline constexpr std::size_t kJobHistoryLimit = 5000;

struct JobHistoryEntry {
  int line = 0;            // the record's line in the file, from 1 (ReadJobRecord)
  std::string started;     // as written: "2026-12-17T06:22:40Z" (UTC)
  std::string origin;      // "console", "window" or "fleet"
  std::string controller;  // the address (a fleet's name before it), else the address asked for
  std::string program;     // the controller's program: name and version
  std::string steps;       // the steps that ran ("backup, compare"), else those asked for
  std::string outcome;     // "succeeded", "differs", "failed", ...
  std::string archive;     // the archive a backup wrote
  std::string changes;     // what the backup changed in the history: "program, card", "data"
};

struct JobHistory {
  std::vector<JobHistoryEntry> entries;  // newest first
  int skipped = 0;                       // lines that are no record: not JSON, no object, too long
  std::size_t leftOut = 0;               // older records beyond the limit
  std::string error;                     // the file exists but could not be read
};

// A file that does not exist is an empty history (but for its older parts). Line numbers run on
// across the parts, oldest first.
JobHistory ReadJobHistory(const std::string& path, std::size_t limit = kJobHistoryLimit);
// The same for the file's bytes; `path` names the file in the error.
JobHistory ParseJobHistory(std::string_view text, const std::string& path,
                           std::size_t limit = kJobHistoryLimit);

// The whole record of line `line`; nothing when that line is no record (any more).
std::optional<nlohmann::json> ReadJobRecord(const std::string& path, int line);

// The log lines of a record: its own "logLines", else the lines of the log file a fleet's "log"
// names (read within kWholeFileLimit); empty when it has neither. `note` says where they came from
// or why there are none.
std::vector<std::string> RecordLog(const nlohmann::json& record, std::string& note);

// The archive of the newest successful backup of the controller at `address` that still exists;
// with `port`, only of the controller at that port (a record naming none was made at the default
// port).
std::optional<std::string> LatestBackupOf(const std::string& path, const std::string& address,
                                          std::optional<int> port = std::nullopt);

// The controller's latest backup as the window offers it: the last successful backup its row of
// the data folder's plant inventory holds, when that archive still exists; else (no inventory, or
// backups made before it) the newest in JOBS.JSONL at that address and port.
std::optional<std::string> LatestBackupOfController(const std::string& dataFolder, const std::string& address,
                                                    int port);
// Calls `record` with each record of the file at `path`, oldest first, until it returns false; a
// missing file has none.
void EachJobRecord(const std::string& path, const std::function<bool(const nlohmann::json& record)>& record);

// The controller a record is about, as "address:port": a fleet's line says both; a single job's
// record has the address it found (else the one asked for) and its port only when it was given,
// else `defaultPort`. Empty for a record that names none.
std::string RecordControllerKey(const nlohmann::json& record, int defaultPort);

}  // namespace corvane
