// The job record: one JSON line per console job in JOBS.JSONL of the data folder (and one per
// controller in a fleet run's results), so that a site's history can be read by scripts. It holds
// what was asked, what each step did, what the verification found and which archive was written;
// never a password.
#pragma once

#include <ctime>
#include <nlohmann/json.hpp>
#include <string>

#include "discovery/DeviceModel.h"
#include "jobs/CommandLineRun.h"
#include "jobs/JobSettings.h"

namespace corvane {

inline constexpr const char* kJobRecordFile = "JOBS.JSONL";
inline constexpr int kJobRecordFormat = 1;

nlohmann::json JobRecordJson(const JobSettings& job, const JobResult& result, const DeviceModel& device,
                             int exitCode, std::time_t started, std::time_t ended);

// Appends `line` and a line feed in one write under an exclusive lock, so that jobs running at the
// same time never interleave their lines. False with `error` set when it could not.
bool AppendJsonLine(const std::string& path, const nlohmann::json& line, std::string& error);

}  // namespace corvane
