/*
 * Removes old run folders below "<dataFolder>Fleet" but keeps any folder that holds a controller's
 * newest successful backup archive. NewestBackups walks the job records and keeps one archive path
 * per controller key. RemoveOldRuns first collects the direct subfolders whose own modification
 * time is before the limit. It then keeps every such folder that contains one of those archive
 * paths and removes the rest. Every folder that could not be checked or removed goes into the
 * report's failed list with the reason instead of stopping the upkeep.
 */
#include "jobs/RunUpkeep.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "jobs/JobHistory.h"
#include "jobs/JobRecord.h"
#include "jobs/NotifyEvents.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The archive of each controller's newest successful backup, as the records name them.
std::set<std::string> NewestBackups(const std::string& dataFolder, int defaultPort) {
  // Keyed by controller, a later record visited overwrites an earlier one, so each controller
  // keeps the last qualifying archive.
  std::map<std::string, std::string> newest;
  EachJobRecord(dataFolder + kJobRecordFile, [&](const json& record) {
    const json* archive = record.contains("archive") ? &record["archive"] : nullptr;
    // A success here is any string outcome that is neither a failure nor "canceled"; a record
    // without an outcome counts as none.
    const bool succeeded = record.contains("outcome") && record["outcome"].is_string() &&
                           !FailedOutcome(record["outcome"].get<std::string>()) &&
                           record["outcome"] != "canceled";
    if (succeeded && archive && archive->is_object() && archive->contains("path") &&
        (*archive)["path"].is_string()) {
      const std::string key = RecordControllerKey(record, defaultPort);
      // Records that yield no controller key are ignored, so their archives protect no folder.
      if (!key.empty()) newest[key] = (*archive)["path"].get<std::string>();
    }
    return true;
  });
  std::set<std::string> paths;
  // Normalising turns forms like "a//b/./c" into the same shape as the folder prefixes built
  // below.
  for (const auto& [key, path] : newest) paths.insert(fs::path(path).lexically_normal().string());
  return paths;
}

std::time_t WrittenAt(const fs::path& path, std::error_code& error) {
  struct stat info {};
  // lstat takes a link's own time, not its target's. On failure the caller gets 0 with `error`
  // set.
  if (::lstat(path.c_str(), &info) != 0) {
    error = std::error_code(errno, std::generic_category());
    return 0;
  }
  return info.st_mtime;
}

}  // namespace

RunUpkeepReport RemoveOldRuns(const std::string& dataFolder, int days, std::time_t now, int defaultPort) {
  RunUpkeepReport report;
  const fs::path runs = fs::path(dataFolder) / "Fleet";
  std::error_code error;
  if (!fs::is_directory(runs, error)) return report;
  // The days are widened to time_t before the multiply. For example, days 30 gives now minus
  // 2592000 seconds.
  const std::time_t limit = now - static_cast<std::time_t>(days) * 86400;
  const std::set<std::string> newest = NewestBackups(dataFolder, defaultPort);
  std::vector<fs::path> old;
  for (const auto& entry : fs::directory_iterator(runs, error)) {
    std::error_code statError;
    // is_directory follows links, so the is_symlink test is what keeps a link to a folder from
    // being taken as a run.
    if (!entry.is_directory(statError) || entry.is_symlink(statError)) continue;
    const std::time_t written = WrittenAt(entry.path(), statError);
    if (statError) {
      report.failed.push_back(entry.path().string() + ": " + statError.message());
      continue;
    }
    if (written < limit) old.push_back(entry.path());
  }
  // This reports a failure of the directory iteration itself, next to any failures for single
  // entries.
  if (error) report.failed.push_back(runs.string() + ": " + error.message());
  for (const fs::path& folder : old) {
    // The trailing "/" stops the folder "Fleet/run1" from matching an archive inside
    // "Fleet/run10".
    const std::string prefix = folder.lexically_normal().string() + "/";
    bool holds = false;
    // rfind with position 0 only ever tests whether `path` starts with `prefix`.
    for (const std::string& path : newest) holds = holds || path.rfind(prefix, 0) == 0;
    if (holds) {
      report.kept.push_back(folder.string());
      continue;
    }
    std::error_code removeError;
    fs::remove_all(folder, removeError);
    if (removeError)
      report.failed.push_back(folder.string() + ": " + removeError.message());
    else
      report.removed.push_back(folder.string());
  }
  return report;
}

}  // namespace corvane
