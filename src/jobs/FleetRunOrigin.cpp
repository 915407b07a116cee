/*
 * Records and looks up which job file each fleet run folder belongs to. WriteRunOrigin stores the
 * job file's JobFileKey, whether the run only planned, and its start time in the folder's
 * run.json. NewestRunResults later scans the data folder's Fleet/ folders and keeps those whose
 * run.json names the same key, did not only plan and sits beside a results.jsonl; it picks the
 * newest by start time and folder name. IsResumeLast decides whether a /RESUME value asks for that
 * search.
 */
#include "jobs/FleetRunOrigin.h"

#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>

#include "base/BoundedJson.h"
#include "base/KeloError.h"
#include "jobs/JobRecord.h"

namespace corvane {
namespace {

// A run folder is named after its start, "yyyymmdd_hhmmss", with "_2", "_3"... for later runs in
// the same second: the number tells them apart where the start times are the same.
int SameSecondNumber(const std::string& folderName) {
  // Only an underscore at index 15, just after "yyyymmdd_hhmmss", starts a suffix: a bare
  // "yyyymmdd_hhmmss" has its last underscore at 8 and gives 1, and "yyyymmdd_hhmmss_3" gives 3.
  const auto underscore = folderName.rfind('_');
  if (underscore == std::string::npos || underscore != 15) return 1;
  try {
    return std::stoi(folderName.substr(underscore + 1));
  } catch (const std::exception&) {
    return 1;
  }
}

}  // namespace

bool IsResumeLast(const std::string& resumeValue) {
  // The lengths must match first, so "./last" or " last" is never taken; then each character,
  // upper-cased, is compared with kResumeLast.
  if (resumeValue.size() != std::char_traits<char>::length(kResumeLast)) return false;
  for (std::size_t i = 0; i < resumeValue.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(resumeValue[i])) != kResumeLast[i]) return false;
  return true;
}

std::string JobFileKey(const std::string& jobFile) {
  std::error_code error;
  // weakly_canonical resolves links, "." and ".." for the part of the path that exists; on an
  // error the key falls back to the absolute, lexically normal path.
  const auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(jobFile, error), error);
  return error ? std::filesystem::absolute(jobFile).lexically_normal().string() : resolved.string();
}

bool WriteRunOrigin(const std::string& runFolder, const std::string& jobFile, bool plan,
                    std::int64_t startedUtc, std::string& error) {
  nlohmann::json origin;
  origin["jobFile"] = JobFileKey(jobFile);
  origin["plan"] = plan;
  origin["startedUtc"] = startedUtc;
  return AppendJsonLine(runFolder + kRunOriginFile, origin, error);
}

std::optional<std::string> NewestRunResults(const std::string& dataFolder, const std::string& jobFile) {
  const std::string key = JobFileKey(jobFile);
  std::optional<std::string> newest;
  std::tuple<std::int64_t, std::string, int> newestOrder{};
  std::error_code error;
  // A missing or unreadable Fleet/ folder sets `error` and leaves the loop empty, so the result is
  // nothing.
  for (const auto& entry : std::filesystem::directory_iterator(dataFolder + "Fleet/", error)) {
    std::error_code ignored;
    if (!entry.is_directory(ignored)) continue;
    const std::string folder = entry.path().string() + "/";
    const std::string results = folder + "results.jsonl";
    if (!std::filesystem::is_regular_file(results, ignored)) continue;
    nlohmann::json origin;
    try {
      origin = ReadJsonFileBounded(folder + kRunOriginFile);
    } catch (const KeloError&) {
      continue;
    }
    const auto file = origin.find("jobFile");
    const auto plan = origin.find("plan");
    const auto started = origin.find("startedUtc");
    // A run.json without "plan" counts as a real run; only a boolean "plan" that is true excludes
    // the folder.
    if (!origin.is_object() || file == origin.end() || !file->is_string() || *file != key ||
        (plan != origin.end() && plan->is_boolean() && plan->get<bool>()) || started == origin.end() ||
        !started->is_number_integer())
      continue;
    const std::string name = entry.path().filename().string();
    // The start time first; the folder's name orders runs of the same second.
    const auto order =
        std::make_tuple(started->get<std::int64_t>(), name.substr(0, 15), SameSecondNumber(name));
    // Tuples compare element by element, so the later startedUtc wins, and equal times fall back
    // to the name's first 15 characters and then to the same-second number.
    if (!newest || order > newestOrder) {
      newest = results;
      newestOrder = order;
    }
  }
  return newest;
}

}  // namespace corvane
