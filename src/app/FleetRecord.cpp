/*
 * Builds and reads the JSON lines of a fleet run's results file. FleetResultLine starts from a
 * single job's record (times, controller identity, requested steps, outcome) and adds the fleet's
 * own fields. AppendResultLine writes such a line to the end of the file. ReadDoneControllers
 * reads an earlier results file back and collects, per address and port, the last finished
 * non-plan line for one action, so a resumed run can skip those controllers.
 */
#include "app/FleetRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "discovery/ControllerRequests.h"

namespace corvane {
namespace {

using json = nlohmann::json;

// A value without its own case falls through to "failed".
const char* OutcomeName(JobOutcome outcome) {
  switch (outcome) {
    case JobOutcome::NothingRequested: return "nothing-requested";
    case JobOutcome::Succeeded: return "succeeded";
    case JobOutcome::NoDevice: return "no-device";
    case JobOutcome::DeviceNotFound: return "device-not-found";
    case JobOutcome::AccessRefused: return "access-refused";
    case JobOutcome::Canceled: return "canceled";
    case JobOutcome::Failed: return "failed";
  }
  return "failed";
}

// Any kind other than hot or run-only is written as COLD.
const char* RestartName(int kind) {
  return kind == kRestartHot ? "HOT" : kind == kRestartRunOnly ? "RUN" : "COLD";
}

// What a single job records of itself. The shared job record takes this place once the console job
// writes one; the fleet's fields are added on top either way.
json JobRecordLine(const JobSettings& job, const JobResult& result, const DeviceModel& device, int exitCode,
                   std::time_t started, std::time_t ended) {
  // Requested steps keep a fixed order. For example, a backup with a hot restart gives ["backup",
  // "restart HOT"]. The project is the load path only when a load was asked for, and null
  // otherwise.
  const DeviceState state = device.State();
  json requested = json::array();
  if (job.backup) requested.push_back("backup");
  if (job.load) requested.push_back("load");
  if (job.flashEeprom) requested.push_back("flash");
  if (job.setClock) requested.push_back("setClock");
  if (job.restart) requested.push_back(std::string("restart ") + RestartName(job.restartKind));
  return json{{"started", UtcTimeText(started)},
              {"ended", UtcTimeText(ended)},
              {"cpu", state.cpuType},
              {"firmware", state.firmwareVersion},
              {"program", {{"name", state.programInfo.programName}, {"version", state.programInfo.programVersion}}},
              {"requested", requested},
              {"project", job.load ? json(job.loadPath) : json(nullptr)},
              {"outcome", OutcomeName(result.outcome)},
              {"step", result.step},
              {"exitCode", exitCode}};
}

}  // namespace

json FleetResultLine(const FleetController& controller, FleetAction action, const JobSettings& single,
                     const DeviceModel& device, const FleetOutcome& outcome, bool plan) {
  // A controller counts as done only in a real run, when it succeeded or was skipped. A skipped
  // one therefore stays done when yet another resume reads this file. "resumed" takes the same
  // value as "skipped". "wouldDo" appears only in plan lines, and an empty archive is written as
  // null.
  json line = JobRecordLine(single, outcome.job, device, outcome.exitCode, outcome.started, outcome.ended);
  const bool done = !plan && (outcome.status == FleetStatus::Succeeded || outcome.status == FleetStatus::Skipped);
  line["name"] = controller.name;
  line["address"] = controller.address;
  line["port"] = controller.port;
  line["action"] = FleetActionName(action);
  line["plan"] = plan;
  line["status"] = FleetStatusName(outcome.status);
  line["done"] = done;
  line["skipped"] = outcome.status == FleetStatus::Skipped;
  line["resumed"] = outcome.status == FleetStatus::Skipped;
  line["reason"] = outcome.reason;
  if (plan) line["wouldDo"] = outcome.plan;
  line["archive"] = outcome.archive.empty() ? json(nullptr) : json(outcome.archive);
  line["log"] = outcome.log;
  return line;
}

bool AppendResultLine(const std::string& path, const json& line, std::string& error) {
  // Compact single-line dump with non-ASCII left as UTF-8. Invalid UTF-8 is replaced rather than
  // throwing. The trailing newline makes each record one line.
  const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  // O_APPEND puts each write at the current end of the file, and the whole line goes out in one
  // write call. The 0644 mode applies only when the file is created.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  const ssize_t written = ::write(fd, text.data(), text.size());
  // errno is saved before close can overwrite it. A short write that set no errno is reported as
  // EIO.
  const int writeError = errno;
  const bool closed = ::close(fd) == 0;
  if (written != static_cast<ssize_t>(text.size()) || !closed) {
    error = "cannot write " + path + ": " + std::strerror(written < 0 ? writeError : EIO);
    return false;
  }
  return true;
}

bool ReadDoneControllers(const std::string& path, FleetAction action, std::map<std::string, json>& done,
                         std::string& error) {
  // Blank lines are skipped but still counted, so error messages give the file's own line numbers.
  // The first line that is not a JSON object ends the read with an error; entries already
  // collected stay in the map.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open the former results " + path;
    return false;
  }
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    json line;
    try {
      line = json::parse(text);
    } catch (const json::parse_error&) {
      error = "line " + std::to_string(number) + " of " + path + " is not a JSON object";
      return false;
    }
    if (!line.is_object()) {
      error = "line " + std::to_string(number) + " of " + path + " is not a JSON object";
      return false;
    }
    // An absent or non-boolean flag counts as false.
    const auto flag = [&line](const char* key) { return line.contains(key) && line[key].is_boolean() && line[key].get<bool>(); };
    if (!flag("done") || flag("plan")) continue;
    if (!line.contains("action") || line["action"] != FleetActionName(action)) continue;
    if (!line.contains("address") || !line["address"].is_string() || !line.contains("port") ||
        !line["port"].is_number_integer())
      continue;
    done[line["address"].get<std::string>() + ":" + std::to_string(line["port"].get<int>())] = line;
  }
  return true;
}

}  // namespace corvane
