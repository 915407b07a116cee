#pragma once
// What jobs that are gone (killed, crashed, the machine switched off) left in a data folder: their
// scratch folders, the backup folders they were still filling, and unfinished archives and
// downloads. Removed at the start of a later job, so that nothing half-made piles up or looks like
// a backup; never anything of a job whose process still runs.
#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>

#include "operations/JobScratch.h"

namespace corvane {

// Without a lock or an owner to ask, a thing is taken for a leftover only when it is older than
// this: the making of a job's folder takes far less.
inline constexpr std::time_t kOwnerlessLeftoverSeconds = 3600;

// Sweeps `dataFolder`; each thing removed, or that could not be, gets a line in `log`.
void SweepLeftovers(const std::string& dataFolder, const ScratchLog& log);

// Whether a process with this ID exists (one that may not be signalled counts as existing).
bool ProcessRuns(pid_t pid);
// The process ID in the name of an unfinished file (".NAME.part-PID-N", with anything after);
// nothing for other names.
std::optional<pid_t> PartFileOwner(const std::string& name);
// A name libzip gives its temporary archive beside a ZIP or PIZ ("NAME.ZIP.XXXXXX").
bool IsArchiveTemporary(const std::string& name);
// Whether a path from a claims file, relative to the data folder, may be removed: a plain path
// below "Backup/" that leads nowhere else.
bool IsRemovableClaim(const std::string& relative);

}  // namespace corvane
