#pragma once
// Backup: everything a controller holds into a new folder under "Backup/", the PC's time-zone bias
// beside the program, and the folder packed into a ZIP named after the program and the time.
#include <functional>
#include <memory>
#include <string>

#include "operations/OperationContext.h"
#include "projects/KeloProject.h"

namespace corvane {

class DeviceModel;

inline constexpr const char* kNothingDownloaded = "Nothing downloaded!";
inline constexpr const char* kIncompleteBackupQuestion =
    "Do you want to store backup without the unreachable disk files?";
inline constexpr const char* kGhostProgramName = "ghost.bubu";

// "Backup/" + program name + "_yyyymmdd_hhnnss" + "/" below the data folder, for the local time `now`.
std::string BackupFolderName(const std::string& dataFolder, const std::string& programName, std::time_t now);

// The new project entry (it denotes the archive), or nothing when no backup was made.
std::unique_ptr<TKeloProject> BackupOperation(OperationContext& ctx, DeviceModel* device, bool interactive,
                                              const std::string& user, const std::string& password);

}  // namespace corvane
