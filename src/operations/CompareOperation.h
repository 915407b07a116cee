#pragma once
// Compare: what a controller holds against what a load of a project would send, changing nothing in
// the controller. The controller is read as a backup reads it, into a scratch folder below the data
// folder that is removed afterwards whatever happens; the project's files are chosen as a load
// chooses them.
#include <optional>
#include <string>

#include "operations/Access.h"
#include "operations/ContentComparison.h"
#include "operations/OperationContext.h"
#include "projects/KeloProject.h"

namespace corvane {

class DeviceModel;

inline constexpr const char* kCompareTitle = "COMPARING PROJECT WITH PLC - ";
inline constexpr const char* kCompareScratchPrefix = "Compare.";

// The report, or nothing when the operation ended without one (its outcome reported: no project or
// device, access, cancel, a controller that could not be read completely, a project that could not
// be read). Only reads reach the controller: no halt, no write, no restart.
std::optional<ComparisonReport> CompareOperation(OperationContext& ctx, const TKeloProject* project,
                                                 DeviceModel* device, const Access& access,
                                                 const CompareOptions& options);

}  // namespace corvane
