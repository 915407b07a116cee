// After a successful backup: the backup becomes the next version on the controller's branch of the
// history repository. The history is a record beside the backup, never a condition of it: a
// failure here is logged and reported in the job record, and the backup stays a success.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "discovery/DeviceModel.h"
#include "jobs/HistoryRecord.h"
#include "jobs/HistoryTarget.h"
#include "operations/ArchiveManifest.h"
#include "operations/OperationRunner.h"

namespace corvane {

// The name the branch carries for a controller without a fleet name: "192.0.2.10:61682".
std::string ControllerAddressName(const DeviceModel& device, int port);

// Commits `archive` for the controller `device` (found at `port`) and writes one log line on
// `runner` saying what became of it; a backup the history could not take is a warning of the job.
// `digest` is the archive's as the caller read it (nothing: the history reads it). `stopRequested`
// ends the wait for the history's writer lock (the backup is then not recorded).
HistoryRecord CommitBackupToHistory(const HistoryTarget& target, const std::string& archive,
                                    const std::optional<FileSum>& digest, const DeviceModel& device, int port,
                                    OperationRunner& runner, const std::function<bool()>& stopRequested = {});

// Pushes the history's branches that `remote` has not received yet. Never throws: the lines say
// what was pushed and what failed (the failed branches go again at the next push); `ok` is false
// when anything failed.
std::vector<std::string> PushHistory(const std::string& folder, const std::string& remote, bool& ok);

}  // namespace corvane
