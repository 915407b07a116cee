// What the console job tests against one simulated controller share: the job's arguments, the entries
// of the archive it wrote and the newest of its records.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "JobRun.h"
#include "jobs/JobRecord.h"
#include "projects/KeloProject.h"

namespace corvane::test {

// A console job at the loopback controller on `port`, then `rest`.
inline std::vector<std::string> At(uint16_t port, std::vector<std::string> rest) {
  std::vector<std::string> a{"/CONSOLE",           "/IP",      "127.0.0.1", "/PORT",
                             std::to_string(port), "/TIMEOUT", "300"};
  a.insert(a.end(), rest.begin(), rest.end());
  return a;
}

inline StringList EntriesOf(const std::string& archive) {
  TKeloProject entry("");
  entry.SetFileName(archive);
  return entry.ArchiveEntries();
}

// The last record of the data folder's JOBS.JSONL (null when there is none).
inline nlohmann::json LastRecord(const JobFolder& folder) {
  std::istringstream records(ReadAll(folder.Data() + kJobRecordFile));
  nlohmann::json last;
  for (std::string line; std::getline(records, line);) last = nlohmann::json::parse(line);
  return last;
}

}  // namespace corvane::test
