// Which job file a fleet run's folder belongs to, so that "/RESUME last" finds the newest run of a
// job file among the data folder's runs. The run's folder holds it as run.json: {"jobFile": the
// job file's absolute path, "plan": whether it only planned, "startedUtc": seconds since 1970}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

inline constexpr const char* kRunOriginFile = "run.json";
// The value of /RESUME that names the newest run of the job file instead of a results.jsonl
// (compared without regard to letter case; a file of that name is given as "./last").
inline constexpr const char* kResumeLast = "LAST";

bool IsResumeLast(const std::string& resumeValue);

// The job file as run.json names it: absolute, with "." and ".." and links resolved as far as the
// file exists.
std::string JobFileKey(const std::string& jobFile);

// Writes run.json into `runFolder` (ending with "/"); false with `error` when it cannot.
bool WriteRunOrigin(const std::string& runFolder, const std::string& jobFile, bool plan,
                    std::int64_t startedUtc, std::string& error);

// The results.jsonl of the newest run below "<dataFolder>Fleet/" that ran (not only planned) the
// job file `jobFile` and holds results; nothing when there is none. Folders without a readable
// run.json (runs of older builds, runs of the window) are passed over.
std::optional<std::string> NewestRunResults(const std::string& dataFolder, const std::string& jobFile);

}  // namespace corvane
