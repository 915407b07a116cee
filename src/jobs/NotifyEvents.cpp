/*
 * Turns a job's result and a controller's past into the events a notify command is told about, and
 * writes each event as JSON. ReadControllerPasts reads the job records of a file into each
 * controller's last outcome and latest success time. JobEvents weighs a new result against that
 * past and returns changed, failed or recovered events. StaleEvents flags a controller with no
 * success for too long, and IdentityEvent builds an identity event from a given outcome and text.
 * Differs counts as a success, while Canceled and NothingRequested count as neither success nor
 * failure.
 */
#include "jobs/NotifyEvents.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "jobs/FleetOutcome.h"
#include "jobs/JobHistory.h"
#include "jobs/JobOutcome.h"

namespace corvane {
namespace {

using json = nlohmann::json;

// "2024-05-04T12:05:09Z" as seconds; 0 for another text.
std::time_t UtcSeconds(const std::string& text) {
  std::tm utc{};
  // strptime must consume the whole text, so a time without its trailing Z gives 0. timegm reads
  // the fields as UTC, with no local time zone applied.
  const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return end != nullptr && *end == '\0' ? timegm(&utc) : 0;
}

bool Succeeded(const std::string& outcome) {
  // Differs counts as a success: a comparison that found differences still ran.
  return outcome == JobOutcomeName(JobOutcome::Succeeded) || outcome == JobOutcomeName(JobOutcome::Differs);
}

NotifyEvent EventOf(const char* name, const NotifySubject& subject, const JobResult& result,
                    std::time_t when) {
  NotifyEvent event;
  event.event = name;
  event.subject = subject;
  event.outcome = JobOutcomeName(result.outcome);
  event.time = when;
  return event;
}

}  // namespace

json NotifyEvent::Json() const {
  json out = {{"event", event},
              {"controller", subject.controller},
              {"site", subject.site},
              {"address", subject.address},
              {"time", UtcTimeText(time)},
              {"corvane", CORVANE_VERSION}};
  // outcome and reason appear only when they are set. The remaining keys appear only for the event
  // kinds that fill them.
  if (!outcome.empty()) out["outcome"] = outcome;
  if (!reason.empty()) out["reason"] = reason;
  if (event == kEventChanged) {
    out["kinds"] = kinds;
    out["branch"] = branch;
    out["commit"] = commit;
    out["previousCommit"] = parent;
    out["changedSinceLast"] = changedSinceLast;
  }
  if (event == kEventStale || event == kEventRecovered)
    out["lastSuccess"] = lastSuccess.empty() ? json(nullptr) : json(lastSuccess);
  return out;
}

bool FailedOutcome(const std::string& outcome) {
  // An empty outcome is never a failure.
  return !outcome.empty() && !Succeeded(outcome) && outcome != JobOutcomeName(JobOutcome::Canceled) &&
         outcome != JobOutcomeName(JobOutcome::NothingRequested);
}

std::map<std::string, ControllerPast> ReadControllerPasts(const std::string& path, int defaultPort) {
  std::map<std::string, ControllerPast> pasts;
  EachJobRecord(path, [&](const json& record) {
    const std::string key = RecordControllerKey(record, defaultPort);
    const std::string outcome = RecordText(record, {"outcome"});
    // A plan changes nothing and a line /RESUME skipped repeats a former run's.
    if (key.empty() || outcome.empty() || (record.contains("plan") && record["plan"] == true) ||
        (record.contains("skipped") && record["skipped"] == true))
      return true;
    ControllerPast& past = pasts[key];
    // Later records overwrite lastOutcome and lastFailed, so each controller's last record in file
    // order decides them. lastSuccess takes the largest ended time, so the order of records does
    // not matter for it, and an unreadable time (0) never wins.
    past.lastOutcome = outcome;
    past.lastFailed = FailedOutcome(outcome);
    if (Succeeded(outcome))
      past.lastSuccess = std::max(past.lastSuccess, UtcSeconds(RecordText(record, {"ended"})));
    return true;
  });
  return pasts;
}

std::vector<NotifyEvent> JobEvents(const NotifySubject& subject, const JobResult& result,
                                   const ControllerPast& past, bool notifyData, const std::string& reason,
                                   std::time_t ended) {
  std::vector<NotifyEvent> events;
  const std::string outcome = JobOutcomeName(result.outcome);
  if (const auto& history = result.history;
      history && history->error.empty() && history->committed && !history->first) {
    const auto& kinds = history->changeKinds;
    // Changes of kind "data" count only with notifyData. For example, kinds {"data"} with
    // notifyData false give no event, while {"data", "program"} gives one.
    const bool worth = std::any_of(kinds.begin(), kinds.end(), [notifyData](const std::string& kind) {
      return kind != "data" || notifyData;
    });
    if (worth) {
      NotifyEvent event = EventOf(kEventChanged, subject, result, ended);
      event.kinds = kinds;
      event.branch = history->branch;
      event.commit = history->commitId;
      event.parent = history->parentId;
      event.changedSinceLast = history->changedSinceLast;
      events.push_back(std::move(event));
    }
  }
  if (FailedOutcome(outcome)) {
    NotifyEvent event = EventOf(kEventFailed, subject, result, ended);
    event.reason = reason;
    events.push_back(std::move(event));
  } else if (Succeeded(outcome) && past.lastFailed) {
    NotifyEvent event = EventOf(kEventRecovered, subject, result, ended);
    event.lastSuccess = past.lastSuccess != 0 ? UtcTimeText(past.lastSuccess) : std::string();
    events.push_back(std::move(event));
  }
  return events;
}

NotifyEvent IdentityEvent(const NotifySubject& subject, const std::string& outcome, const std::string& text,
                          std::time_t ended) {
  NotifyEvent event;
  event.event = kEventIdentity;
  event.subject = subject;
  event.outcome = outcome;
  event.reason = text;
  event.time = ended;
  return event;
}

std::vector<NotifyEvent> StaleEvents(const NotifySubject& subject, const ControllerPast& past, int staleDays,
                                     std::time_t now) {
  // A controller that never succeeded is never stale. The test is strict: with staleDays 7 the
  // limit is 604800 seconds, and 604801 seconds since the last success is stale.
  if (past.lastSuccess == 0 || now - past.lastSuccess <= static_cast<std::time_t>(staleDays) * 86400)
    return {};
  NotifyEvent event;
  event.event = kEventStale;
  event.subject = subject;
  event.outcome = past.lastOutcome;
  event.lastSuccess = UtcTimeText(past.lastSuccess);
  event.reason = "no successful job for more than " + std::to_string(staleDays) + " days";
  event.time = now;
  return {event};
}

}  // namespace corvane
