/*
 * Writes, reads and checks fleet plans. FleetPlanJson builds the plan from a /PLAN run's outcomes,
 * and WriteFleetPlan stores it. ReadApprovedPlan later loads a plan and hashes its exact bytes.
 * PlanDifferenceHere compares it with the job file and the projects on disk, and
 * PlanDifferenceThere compares it with fresh looks that LookAtControllers gathers in parallel.
 * ControllerJson shapes a controller's entry both when the plan is written and when it is checked,
 * so planned and current fields compare as the same strings.
 */
#include "jobs/FleetApproval.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "base/BoundedJson.h"
#include "base/BoundedRead.h"
#include "base/KeloError.h"
#include "operations/ArchiveManifest.h"
#include "route/Sha256.h"

namespace corvane {
namespace {

using json = nlohmann::json;

std::string FileSha256(const std::string& path) {
  uint64_t size = 0;
  std::string sha256;
  // When FileDigest fails the result is empty, and that empty text is stored and compared like any
  // other digest.
  return FileDigest(path, size, sha256) ? sha256 : std::string();
}

std::string ProgramText(const TPlcInfoStruct& info) {
  // A program name that is empty or equal to kNoProgramName is shown as "none"; otherwise name and
  // version are joined by one space.
  if (info.programName.empty() || info.programName == kNoProgramName) return "none";
  return info.programName + " " + info.programVersion;
}

// What the plan holds of one controller, as it found it.
json ControllerJson(const FleetController& c, const FleetOutcome& o) {
  // Only a Succeeded look counts as ready: wouldDo is filled only then, and reason only otherwise.
  const bool ready = o.status == FleetStatus::Succeeded;
  json entry = {{"name", c.name},
                {"where", c.Key()},
                {"ready", ready},
                {"wouldDo", ready ? o.plan : std::string()},
                {"reason", ready ? std::string() : o.reason},
                {"cpuType", o.device.cpuType},
                {"series", o.series == 0 ? std::string() : std::string(1, o.series)},
                {"firmware", o.device.firmwareVersion},
                {"program", ProgramText(o.device.programInfo)}};
  // The project keys exist only for a controller that names a project; Text reads a missing key as
  // "", so an empty project still matches.
  if (!c.project.empty()) {
    entry["project"] = c.project;
    entry["projectSha256"] = FileSha256(c.project);
  }
  return entry;
}

std::string Text(const json& object, const char* key) {
  const auto found = object.find(key);
  // A missing key or a value that is not a string both give "", so a malformed entry compares as
  // empty fields instead of throwing.
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string Named(const FleetController& c) {
  return "controller " + c.name + " (" + c.Key() + ")";
}

}  // namespace

json FleetPlanJson(const std::string& jobFile, const FleetJob& job,
                   const std::vector<FleetOutcome>& outcomes) {
  json controllers = json::array();
  // Controllers and outcomes are paired by index, and the loop stops at the shorter list.
  for (std::size_t i = 0; i < job.controllers.size() && i < outcomes.size(); ++i)
    controllers.push_back(ControllerJson(job.controllers[i], outcomes[i]));
  return {{"format", kFleetPlanFormat},
          {"created", UtcTimeText(std::time(nullptr))},
          {"jobFile", jobFile},
          {"jobFileSha256", FileSha256(jobFile)},
          {"action", FleetActionName(job.action)},
          {"controllers", controllers}};
}

bool WriteFleetPlan(const std::string& path, const json& plan, std::string& error) {
  // Mode "w" truncates a file already at `path`.
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) {
    error = "cannot create the plan " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::string text = plan.dump(2) + "\n";
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // The file is closed even after a short write, and a failure reported by fclose also counts as a
  // failed write.
  if (std::fclose(file) != 0 || !written) {
    error = "cannot write the plan " + path;
    return false;
  }
  return true;
}

json ApprovedPlan::RecordJson() const {
  return {{"plan", path},
          {"planSha256", sha256},
          {"approver", approver.empty() ? json(nullptr) : json(approver)}};
}

bool ReadApprovedPlan(const std::string& path, ApprovedPlan& plan, std::string& error) {
  std::string text;
  // The hash at the end is taken over this same text, so it covers exactly the bytes that were
  // parsed.
  const BoundedReadResult read = ReadWholeFileCapped(path, kWholeFileLimit, text);
  if (read != BoundedReadResult::Ok) {
    error = read == BoundedReadResult::CannotOpen
                ? "cannot open the approved plan " + path
                : "the approved plan " + BoundedReadMessage(read, path, kWholeFileLimit);
    return false;
  }
  try {
    plan.document = ParseJsonBounded(text, "the approved plan " + path);
  } catch (const KeloError& e) {
    error = e.what();
    return false;
  }
  // The code below indexes "controllers" as an array without checking again; this shape check is
  // what makes that valid.
  if (!plan.document.is_object() || Text(plan.document, "format") != kFleetPlanFormat ||
      !plan.document.contains("controllers") || !plan.document["controllers"].is_array()) {
    error = path + " is no plan that /PLAN /OUT wrote";
    return false;
  }
  plan.path = path;
  plan.sha256 = Sha256Hex(text);
  return true;
}

std::string PlanDifferenceHere(const ApprovedPlan& plan, const std::string& jobFile, const FleetJob& job) {
  const json& d = plan.document;
  const std::string jobSum = FileSha256(jobFile);
  // The checks run in a fixed order: job file, action, controller count, then each controller in
  // turn. The first mismatch is returned.
  if (jobSum != Text(d, "jobFileSha256"))
    return "the job file " + jobFile + " is not the one planned (SHA-256 " + jobSum + ", the plan's " +
           Text(d, "jobFileSha256") + ")";
  if (Text(d, "action") != FleetActionName(job.action))
    return std::string("the action is ") + FleetActionName(job.action) + ", the plan's " + Text(d, "action");
  const json& planned = d["controllers"];
  // The count is compared before the loop, so job.controllers[i] stays in range for every planned
  // entry.
  if (planned.size() != job.controllers.size())
    return "the job file lists " + std::to_string(job.controllers.size()) + " controllers, the plan " +
           std::to_string(planned.size());
  for (std::size_t i = 0; i < planned.size(); ++i) {
    const FleetController& c = job.controllers[i];
    const json& p = planned[i];
    if (!p.is_object() || Text(p, "name") != c.name || Text(p, "where") != c.Key())
      return "controller " + std::to_string(i + 1) + " is " + c.name + " (" + c.Key() + "), the plan's " +
             (p.is_object() ? Text(p, "name") + " (" + Text(p, "where") + ")" : std::string("nothing"));
    // A missing "ready" counts as not ready, so the run stops on a controller the plan did not
    // clear.
    if (!p.value("ready", false)) return Named(c) + " was not ready in the plan: " + Text(p, "reason");
    if (c.project != Text(p, "project"))
      return Named(c) + " gets the project " + c.project + ", the plan's " + Text(p, "project");
    if (!c.project.empty()) {
      // The project is hashed again now, so a file edited after planning yields a different sum.
      const std::string sum = FileSha256(c.project);
      if (sum != Text(p, "projectSha256"))
        return "the project " + c.project + " of " + Named(c) + " changed since the plan (SHA-256 " + sum +
               ", the plan's " + Text(p, "projectSha256") + ")";
    }
  }
  return {};
}

std::string PlanDifferenceThere(const ApprovedPlan& plan, const FleetJob& job,
                                const std::vector<FleetOutcome>& now) {
  const json& planned = plan.document["controllers"];
  for (std::size_t i = 0; i < job.controllers.size() && i < now.size() && i < planned.size(); ++i) {
    const FleetController& c = job.controllers[i];
    // The current entry is built by the same ControllerJson, so field forms such as series and
    // program match the planned ones.
    const json found = ControllerJson(c, now[i]);
    if (!found["ready"].get<bool>()) return Named(c) + " is not ready now: " + now[i].reason;
    // The keys are checked in this order and only the first that differs is reported. For example,
    // firmware "1.2" in the plan and "1.3" now gives: firmware is "1.3" now, the plan's "1.2".
    for (const char* key : {"cpuType", "series", "firmware", "program", "wouldDo"}) {
      const std::string was = Text(planned[i], key), is = Text(found, key);
      if (was != is) {
        const std::string what = std::string(key) == "wouldDo" ? "what would be done" : key;
        return Named(c) + ": " + what + " is \"" + is + "\" now, the plan's \"" + was + "\"";
      }
    }
  }
  return {};
}

std::vector<FleetOutcome> LookAtControllers(const FleetRunShared& run, int parallel, FleetBoard& board) {
  const std::size_t count = run.job.controllers.size();
  std::vector<FleetOutcome> outcomes(count);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // next++ hands each index to exactly one worker, so each outcome slot is written by a single
    // thread and needs no lock.
    for (std::size_t i = next++; i < count; i = next++) {
      // After a stop, the remaining indices are still claimed and marked Canceled, so every
      // controller ends with a status.
      if (run.stopRequested()) {
        outcomes[i].status = FleetStatus::Canceled;
        outcomes[i].reason = "not looked at (canceled)";
        continue;
      }
      json line;
      try {
        outcomes[i] = PlanFleetController(run, run.job.controllers[i], board, i, line);
      } catch (const std::exception& e) {
        outcomes[i].status = FleetStatus::Failed;
        outcomes[i].reason = std::string("unexpected error: ") + e.what();
      }
    }
  };
  std::vector<std::thread> threads;
  // The thread count is parallel clamped to between 1 and count. Parallel 8 with 3 controllers
  // gives 3 threads, parallel 0 gives 1, and no controllers gives no threads and an empty result.
  const std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(std::max(1, parallel)), count);
  for (std::size_t w = 0; w < workers; ++w) threads.emplace_back(work);
  for (auto& thread : threads) thread.join();
  return outcomes;
}

}  // namespace corvane
