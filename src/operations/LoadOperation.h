#pragma once
// Loading a project into a controller: extraction, the choice and checks of the project's files,
// their times, then the halt and the upload. Nothing reaches the controller before every check passed;
// after the halt it stays halted until someone restarts it.
#include <exception>
#include <string>
#include <vector>

#include "operations/Access.h"
#include "operations/OperationContext.h"
#include "operations/VerifiedPart.h"
#include "projects/KeloProject.h"

namespace corvane {

class DeviceModel;

inline constexpr const char* kNoCompatibleFileQuestion =
    "No compatible source code file found!\nDo you want to continue?";
inline constexpr const char* kProgramDoesNotFit = "The project's program does not fit this controller!";
inline constexpr const char* kManifestMismatch = "THE ARCHIVE DOES NOT MATCH ITS MANIFEST: ";
inline constexpr const char* kInvalidDiskFileName =
    "DISK FILES LIST CONTAINS INVALID FILE NAME OR FILE PATH FOR PLC FILE SYSTEM: ";

// Thrown where a phase sees the context's stop request (OperationContext::stopRequested) before it
// changed the controller; the operation ends canceled.
struct OperationStopped : std::exception {
  const char* what() const noexcept override { return "stopped on request"; }
};

// What the preparation decided, for the halt and the upload.
struct LoadPlan {
  std::string scratchFolder;  // the job's own (ends with "/"): an archive is extracted into its Temp/
  std::string root;           // the working folder (ends with "/")
  std::string programFile, tableFile, remanentFile, databoxFile;
  StringList diskFiles;
  StringList cardFolders;         // empty folders below the card's root, as controller paths ("//LOG/")
  int32_t utcBiasDifference = 0;  // minutes, project bias minus local bias
};

// Whether the load succeeded (and, when asked for, was verified), with what the verification found.
struct LoadOutcome {
  bool loaded = false;
  std::vector<VerifiedPart> verification;  // part by part; empty when no verification ran
  explicit operator bool() const { return loaded; }
};

[[nodiscard]] LoadOutcome LoadOperation(OperationContext& ctx, const TKeloProject* project,
                                        DeviceModel* device, const Access& access);

// The first two phases (extraction and the project files list), which change nothing in the
// controller. False when the operation ended (its outcome reported); may throw KeloError.
bool PrepareLoad(OperationContext& ctx, const TKeloProject& project, DeviceModel& device,
                 const Access& access, LoadPlan& plan);

}  // namespace corvane
