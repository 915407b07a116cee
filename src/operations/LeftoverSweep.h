#pragma once
// What jobs that are gone (killed, crashed, the machine switched off) left in a data folder: their
// scratch folders, and what their claims name: the backup folders they were still filling and the
// archives they were still writing. Removed at the start of a later job, so that nothing half-made
// piles up or looks like a backup; never anything of a job whose process still runs, and never a
// file or folder for its name alone (a user's "X.ZIP.backup", a program named like our files).
#include <sys/types.h>

#include <ctime>
#include <functional>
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
// Whether a path from a claims file, relative to the data folder, may be removed: a plain path
// below "Backup/" that leads nowhere else.
bool IsRemovableClaim(const std::string& relative);

// Removes what `claim` names below `dataFolder`, when it is still of its kind: a claimed folder
// (never a link) with everything in it; a claimed file with libzip's temporaries beside it (the
// file's name, "." and six letters or digits). `removed` hears of each path taken or that could
// not be (with the errno).
using ClaimRemoved = std::function<void(const std::string& path, int error)>;
void RemoveClaimed(const std::string& dataFolder, const ScratchClaim& claim, const ClaimRemoved& removed);

}  // namespace corvane
