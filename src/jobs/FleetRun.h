// A fleet run on the console (/FLEET FILE): one action on every controller of a job file, a few
// controllers at a time (/PARALLEL), each one's job exactly as the single command-line job runs it.
// /PLAN only looks; /RESUME leaves out the controllers a former run finished.
//
// The run's folder, below the data folder's "Fleet/" and named after the start time, holds one log
// per controller, each controller's backups, results.jsonl and summary.csv. Standard error shows
// the rows of the controllers while they run, standard output the summary at the end.
#pragma once

#include <string>

#include "jobs/JobSettings.h"
#include "jobs/StartUpState.h"

namespace corvane {

// The process's exit status: 0 when every controller succeeded (or was done before), 4 when some
// did not, 64 for a job file or options that cannot run, 130 after Ctrl+C.
int RunFleet(const JobSettings& job, const StartUpState& startUp);

// The same run for a job file's text that no file holds (corvane-plant run writes one that names
// the inventory's rows). `origin` stands for the job file in messages and in the run's run.json;
// relative paths in the text lie beside `origin`. /RESUME is not offered.
int RunFleetText(const JobSettings& job, const StartUpState& startUp, const std::string& text,
                 const std::string& origin);

}  // namespace corvane
