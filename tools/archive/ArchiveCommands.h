// The commands of corvane-archive. Each returns the process exit status (ExitCodes.h); errors of
// the project code pass on as corvane::KeloError, the tool's own as ToolError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jobs/ExitCodes.h"

namespace corvane::archive_tool {

int RunKind(const std::string& file);
int RunList(const std::string& archive);
int RunExtract(const std::string& archive, const std::string& folder);
int RunPack(const std::string& folder, const std::string& archive);
int RunConvert(const std::string& archive, const std::string& folder);
// 0 when a load would take the project, kExitDataError when it would refuse it.
int RunCheck(const std::string& project);
// Writes a new MANIFEST.JSON into the archive for its entries as they are now (the time given in
// seconds since 1970 UTC goes into "resealedUtc") and prints which entries changed, were added or
// removed against the old one.
int RunReseal(const std::string& archive, std::int64_t utcSeconds);
// Compares two projects as corvane compares a project with a controller: `first` takes the
// project's place, `second` the controller's. Prints the report's lines, or its JSON with `json`;
// kExitDiffers when they differ.
int RunDiff(const std::string& first, const std::string& second, bool json, bool data);

}  // namespace corvane::archive_tool
