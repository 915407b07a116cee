// Hands events to the notify command: once per event, the event's JSON on its standard input, the
// facts in its environment (CORVANE_EVENT, CORVANE_CONTROLLER, CORVANE_SITE, CORVANE_KINDS and, for
// a change, CORVANE_DIFF: a temporary file with the change's report and the unified diffs of its
// text files, removed when the command has ended). A command that fails is logged and recorded,
// never more: the job's outcome is the job's.
#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "jobs/NotifyEvents.h"

namespace corvane {

struct NotifySetup {
  std::string command;  // the command line; empty: nobody is told
  bool data = false;    // a change of data alone is told too
  int staleDays = kDefaultNotifyStaleDays;
  std::vector<std::string> secretNames;  // variables that hold passwords, kept from the command
  std::string historyFolder;             // where a change's versions are read for its diff

  bool operator==(const NotifySetup&) const = default;
};

// Runs the command for each event; `log` gets a line for each ("Notify: changed told" or what
// failed). Returns the job record's "notifications": one {"event", "ok", "problem"} per event.
nlohmann::json SendNotifications(const NotifySetup& setup, const std::vector<NotifyEvent>& events,
                                 const std::function<void(const std::string& line)>& log);

// The text CORVANE_DIFF holds for a change: the comparison of the version before with the new one
// as /COMPARE reports it (registers and databox included), then the unified diffs. Throws
// KeloError when the versions cannot be read.
std::string ChangeReport(const std::string& historyFolder, const NotifyEvent& event);

}  // namespace corvane
