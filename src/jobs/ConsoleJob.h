// The command-line job without any window: settings and folders as the shell found them at
// start-up, log lines on standard output, messages on standard error, Ctrl+C as the Cancel button,
// LOGFILE.TXT at the end, and an exit status that tells how the job ended.
#pragma once

#include "jobs/JobSettings.h"
#include "jobs/StartUpState.h"

namespace corvane {

// /QUERIES asks on the console only when standard input is a terminal; otherwise the job asks
// nothing, and standard error says so.
void KeepQueriesForTerminal(JobSettings& job);

// Runs the job with the settings and folders found at start-up and returns the process's exit
// status (ExitCodes.h).
int RunConsoleJob(JobSettings job, const StartUpState& state);

}  // namespace corvane
