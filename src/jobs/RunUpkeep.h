// The upkeep of the data folder's fleet runs: a run's folder (its logs, results and the backups of
// its controllers) goes once it is older than the days kept, unless it holds the newest successful
// backup of a controller, which stays whatever its age.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace corvane {

struct RunUpkeepReport {
  std::vector<std::string> removed;  // run folders removed
  std::vector<std::string> kept;     // old ones kept for a controller's newest backup
  std::vector<std::string> failed;   // "<folder>: why" for those that could not be removed
};

// Removes the folders below "<dataFolder>Fleet/" last written more than `days` days before `now`;
// the newest successful backups are found in the job records (JOBS.JSONL and its older parts) at
// `defaultPort` for records without a port.
RunUpkeepReport RemoveOldRuns(const std::string& dataFolder, int days, std::time_t now, int defaultPort);

}  // namespace corvane
