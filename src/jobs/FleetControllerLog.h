// A fleet run's view of one controller's log: the log file of its own in the run folder, and the
// one-line reason of a failure that the summary, the table and the results show.
#pragma once

#include <string>
#include <vector>

#include "jobs/FleetJobFile.h"
#include "jobs/FleetOutcome.h"

namespace corvane {

// A heading with the controller and the action, the log lines of its session, the texts of the
// messages its job would have shown, and how it ended.
bool WriteControllerLog(const std::string& path, const FleetController& controller, FleetAction action,
                        const std::vector<std::string>& lines, const std::string& messages,
                        const FleetOutcome& outcome, std::string& error);

// "backup: An error has occurred! (DOWNLOADING FILE: //A.TXT... Failed)": the step, the ending's
// message and the last telling log line before it; for a controller that was not found, where
// nothing answered.
std::string FailureReason(const JobResult& result, const FleetController& controller,
                          const std::string& message, const std::vector<std::string>& lines);

}  // namespace corvane
