#pragma once
// Backup: everything a controller holds into a new folder under "Backup/", the PC's time-zone bias
// beside the program, and the folder packed into a ZIP named after the program and the time.
#include <functional>
#include <memory>
#include <string>

#include "operations/Access.h"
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
// The folder made for one backup: BackupFolderName, or with "_2", "_3", ... added when a folder or
// an archive of that name exists (another backup of the same program in the same second). Made
// exclusively, so two backups never share one. Throws KeloError.
inline constexpr int kMaxBackupFolderNumber = 999;
std::string CreateBackupFolder(const std::string& dataFolder, const std::string& programName,
                               std::time_t now);
// The archive of a backup folder: its whole name (dots included) + ".ZIP", beside it.
std::string ArchivePathFor(const std::string& folder);

// The new project entry (it denotes the archive), or nothing when no backup was made.
std::unique_ptr<TKeloProject> BackupOperation(OperationContext& ctx, DeviceModel* device,
                                              const Access& access);

}  // namespace corvane
