// The command-line job without any window: settings and folders as at start-up, log lines on
// standard output, messages on standard error, Ctrl+C as the Cancel button, LOGFILE.TXT at the end,
// and an exit status that tells how the job ended.
#pragma once

#include "app/JobSettings.h"

namespace corvane {

// Runs the job and returns the process's exit status (ExitCodes.h).
int RunConsoleJob(JobSettings job);

}  // namespace corvane
