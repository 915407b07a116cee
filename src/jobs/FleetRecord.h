// The results of a fleet run, one JSON line per controller: the job record a single job writes,
// with the fleet's own fields beside it, and the reading of a former run's lines for /RESUME.
#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "jobs/FleetJobFile.h"
#include "jobs/FleetOutcome.h"
#include "jobs/JobSettings.h"

namespace corvane {

// The line of one controller: the job record of its single job (JobRecordJson), with the fleet's
// "name", "address", "port", "action", "plan", "status" (FleetStatusName), "done" (true only when
// the action ran to its end, now or in the resumed run), "skipped", "resumed", "reason", "wouldDo"
// (a plan) and "log". No password, ever. Lines are appended with AppendJsonLine.
nlohmann::json FleetResultLine(const FleetController& controller, FleetAction action,
                               const JobSettings& single, const DeviceModel& device,
                               const FleetOutcome& outcome, bool plan);

// The lines of a former run whose controller is done with this same action, by address and port
// ("127.0.0.1:40001"). A plan's lines never count as done. False with `error` when the file cannot
// be read or a line is not JSON, is nested deeper than kJsonDepthLimit or is longer than
// kWholeFileLimit; the file is read a line at a time, whatever its size. A last line cut off
// (no JSON, no line feed after it: the run was killed while writing it) is skipped.
bool ReadDoneControllers(const std::string& path, FleetAction action,
                         std::map<std::string, nlohmann::json>& done, std::string& error);
// The same for the file's bytes; `path` names the file in the error.
bool ParseDoneControllers(std::string_view text, const std::string& path, FleetAction action,
                          std::map<std::string, nlohmann::json>& done, std::string& error);

}  // namespace corvane
