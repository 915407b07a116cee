// The job records of a test's data folder, oldest first, each line parsed.
#pragma once

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "JobRun.h"

namespace corvane::test {

inline std::vector<nlohmann::json> JobRecords(const JobFolder& folder) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(ReadAll(folder.Data() + "JOBS.JSONL"));
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

}  // namespace corvane::test
