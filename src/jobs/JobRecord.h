// The job record: one JSON line per console job in JOBS.JSONL of the data folder (and one per
// controller in a fleet run's results), so that a site's history can be read by scripts. It holds
// what was asked, what each step did, what the verification found and which archive was written;
// never a password.
#pragma once

#include <ctime>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "discovery/DeviceModel.h"
#include "jobs/JobResult.h"
#include "jobs/JobSettings.h"

namespace corvane {

inline constexpr const char* kJobRecordFile = "JOBS.JSONL";
inline constexpr int kJobRecordFormat = 1;

nlohmann::json JobRecordJson(const JobSettings& job, const JobResult& result, const DeviceModel& device,
                             int exitCode, std::time_t started, std::time_t ended);

// The key of a record's own log lines (an array of texts); a fleet's "log" names a file instead.
inline constexpr const char* kRecordLogLines = "logLines";
// At most this many lines are kept in a record: the first and the last half, with a line between
// them that says how many were left out (LOGFILE.TXT keeps them all).
inline constexpr std::size_t kRecordLogLineLimit = 2000;
nlohmann::json RecordLogLines(const std::vector<std::string>& lines);

// Appends `line` and a line feed in one write under an exclusive lock, so that jobs running at the
// same time never interleave their lines; on a line of its own even after a line that a kill or a
// full disk cut off, which readers then skip. The record is on the disk when this returns true;
// false with `error` set when it could not be written (a part written is taken back).
bool AppendJsonLine(const std::string& path, const nlohmann::json& line, std::string& error);

}  // namespace corvane
