#pragma once
// The Load and Backup commands of the toolbar without their widgets, and the EEPROM check that
// follows a load (the toolbar's and the command line's variants).
#include <functional>
#include <memory>

#include "operations/Access.h"
#include "operations/LoadOperation.h"
#include "operations/OperationContext.h"
#include "operations/ToolbarCommands.h"
#include "projects/KeloProject.h"

namespace corvane {

inline constexpr const char* kBackupFirstQuestion = "Do you want to create a backup of the selected PLC?";
inline constexpr const char* kBackupFailedQuestion =
    "Backup creating process failed!\n\nDo you want to continue with project loading?";
inline constexpr const char* kNoBackupQuestion =
    "You can lose an important content of the PLC without backuping!\n\nContinue anyway?";
inline constexpr const char* kHaltQuestion =
    "During loading of the project the PLC will be set to HALT state. Make sure that this state will not "
    "cause "
    "error in the operation of your system!\n\nContinue?";
inline constexpr const char* kEnableEepromQuestion =
    "EEPROM memory of the PLC is disabled.\nDo you want to enable the memory and backup the loaded program "
    "to "
    "it?\n\nYou can do that later by pressing the 'Flash' tool button.";
inline constexpr const char* kUnableToSaveBackup = "Unable to save backup to the selected location!";

// A new project for the project list (AddProjectItem and the refresh that follows it).
using AddProjectFunction = std::function<void(std::unique_ptr<TKeloProject>)>;

// "CHECKING EEPROM": reads whether the EEPROM is enabled, with its own wording of the access loop.
// True with `enabled` set when the state was read (the check's ending written); false when it ended
// otherwise (outcome reported; a dismissed dialog ends it as canceled). Non-interactive without both
// credentials ends with "Password protection!".
bool EepromCheck(OperationContext& ctx, DeviceModel& device, const Access& access, bool& enabled);

// Whether the project was loaded, with what its verification found.
LoadOutcome LoadProjectToolButtonClick(OperationContext& ctx, const ToolbarTarget& target,
                                       const TKeloProject* project, RestartChoice& restart,
                                       const AddProjectFunction& addProject);

// Runs the backup and lets the user place the archive; returns whether a backup was made.
bool BackupToolButtonClick(OperationContext& ctx, const ToolbarTarget& target,
                           const AddProjectFunction& addProject);

// Moves a file, also to another file system (copy, size check, then the original removed). False
// leaves the original in place.
bool MoveFileAnywhere(const std::string& from, const std::string& to);

}  // namespace corvane
