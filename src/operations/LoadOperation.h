#pragma once
// Loading a project into a controller: extraction, the choice and checks of the project's files,
// their times, then the halt and the upload. Nothing reaches the controller before every check passed;
// after the halt it stays halted until someone restarts it.
#include <string>

#include "operations/OperationContext.h"
#include "projects/KeloProject.h"

namespace corvane {

class DeviceModel;

inline constexpr const char* kNoCompatibleFileQuestion = "No compatible source code file found!\nDo you want to continue?";
inline constexpr const char* kProgramDoesNotFitQuestion =
    "The project's program does not fit this controller. Load only its data?";
inline constexpr const char* kProgramDoesNotFit = "The project's program does not fit this controller!";
inline constexpr const char* kManifestMismatch = "THE ARCHIVE DOES NOT MATCH ITS MANIFEST: ";
inline constexpr const char* kInvalidDiskFileName =
    "DISK FILES LIST CONTAINS INVALID FILE NAME OR FILE PATH FOR PLC FILE SYSTEM: ";

// What the preparation decided, for the halt and the upload.
struct LoadPlan {
  std::string root;  // the working folder (ends with "/")
  std::string programFile, tableFile, remanentFile, databoxFile;
  StringList diskFiles;
  int32_t utcBiasDifference = 0;  // minutes, project bias minus local bias
};

bool LoadOperation(OperationContext& ctx, const TKeloProject* project, DeviceModel* device, bool interactive,
                   const std::string& user, const std::string& password);

// The first two phases (extraction and the project files list), which change nothing in the
// controller. False when the operation ended (its outcome reported); may throw KeloError.
bool PrepareLoad(OperationContext& ctx, const TKeloProject& project, DeviceModel& device, bool interactive,
                 const std::string& user, const std::string& password, LoadPlan& plan);

}  // namespace corvane
