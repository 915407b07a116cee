// What a notify command hears about: a controller's program or card changed (its data too, when the
// site asks), its job failed, its first success after failures, or its last success grew older
// than the stale age. Decided from the job's result and the controller's past in JOBS.JSONL.
#pragma once

#include <ctime>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "jobs/JobResult.h"

namespace corvane {

inline constexpr const char* kEventChanged = "changed";
inline constexpr const char* kEventFailed = "failed";
inline constexpr const char* kEventRecovered = "recovered";
inline constexpr const char* kEventStale = "stale";
inline constexpr const char* kEventIdentity = "identity";

// Without a fleet's "staleDays": the age of the last success that makes a controller stale, as the
// shipped alert rules and corvane-plant status take it.
inline constexpr int kDefaultNotifyStaleDays = 8;

// The controller an event is about.
struct NotifySubject {
  std::string controller;  // the fleet's name, or "address:port"
  std::string site;        // the history's branch prefix of the plant
  std::string address;     // "address:port" (a line's place for the other channels)
};

struct NotifyEvent {
  std::string event;  // kEventChanged, ...
  NotifySubject subject;
  std::string outcome;                 // the job's: "succeeded", "failed", ...
  std::string reason;                  // failed: why, in one line
  std::vector<std::string> kinds;      // changed: "program", "card", "data"
  std::string branch, commit, parent;  // changed: the new version and the one before it
  std::string changedSinceLast;        // changed: the parts, as the job record names them
  std::string lastSuccess;             // stale, recovered: the last success before ("...Z"); empty: never
  std::time_t time = 0;                // when the job ended (stale: when the run did)

  // The event as the command reads it on its standard input.
  nlohmann::json Json() const;
};

// A controller's jobs before this one, as JOBS.JSONL has them.
struct ControllerPast {
  std::string lastOutcome;      // the newest record's outcome
  bool lastFailed = false;      // that outcome is a failure (not a cancel, not a difference)
  std::time_t lastSuccess = 0;  // the newest success's end; 0: none
};

// True for the outcomes that count as a failed job ("failed", "device not found", ...).
bool FailedOutcome(const std::string& outcome);

// The past of every controller in the job records at `path` (a missing file: none), by
// "address:port"; a console record without its port counts as at `defaultPort`. The file is read a
// line at a time; lines that are no record are skipped.
std::map<std::string, ControllerPast> ReadControllerPasts(const std::string& path, int defaultPort);

// The events of one job on `subject`: a change the history recorded (a data-only one only with
// `notifyData`; a first version is no change), a failure, or a success after a failure.
std::vector<NotifyEvent> JobEvents(const NotifySubject& subject, const JobResult& result,
                                   const ControllerPast& past, bool notifyData, const std::string& reason,
                                   std::time_t ended);

// The identity event: another device answered where the plant inventory knows `subject` (`text` says
// what was known and what answers), whether the job stopped for it or /NEWDEVICE took it.
NotifyEvent IdentityEvent(const NotifySubject& subject, const std::string& outcome, const std::string& text,
                          std::time_t ended);

// The stale event of a controller whose job did not succeed now and whose last success is older
// than `staleDays` at `now`; nothing when it never succeeded or is not stale.
std::vector<NotifyEvent> StaleEvents(const NotifySubject& subject, const ControllerPast& past, int staleDays,
                                     std::time_t now);

}  // namespace corvane
