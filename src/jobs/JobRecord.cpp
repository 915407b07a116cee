#include "jobs/JobRecord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/SyncToDisk.h"
#include "base/UniqueFd.h"
#include "jobs/JobSteps.h"
#include "operations/ArchiveManifest.h"
#include "operations/ComparisonRender.h"

namespace corvane {
namespace {

using nlohmann::json;

json TextOrNull(const std::string& text) {
  return text.empty() ? json(nullptr) : json(text);
}

std::string UtcText(std::time_t seconds) {
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

json Requested(const JobSettings& job) {
  json steps = json::array();
  json requested = {{"addresses", job.addresses}};
  for (const JobStep& step : JobSteps()) {
    if (!job.Requested(step.name)) continue;
    steps.push_back(step.name);
    if (step.recordKey) requested[step.recordKey] = job.Value(step.name);
  }
  requested["steps"] = steps;
  if (job.Requested(kStepCompare)) requested["compareData"] = job.compareData;
  if (job.dataOnly) requested["dataOnly"] = true;
  if (job.verifyAfterLoad) requested["verifyAfterLoad"] = *job.verifyAfterLoad;
  if (job.portText) requested["port"] = *job.portText;
  if (!job.access.credentials.user.empty()) requested["userName"] = job.access.credentials.user;
  if (job.channel.name != ChannelName::Udp) requested["channel"] = ChannelKindOf(job.channel.name).word;
  return requested;
}

json Controller(const DeviceModel& device, bool found) {
  if (!found) return nullptr;
  const std::string address = device.AddressText();
  const TPlcInfoStruct program = device.ProgramInfo();
  return {{"address", address},
          {"cpu", TextOrNull(device.CpuType())},
          {"firmware", TextOrNull(device.FirmwareVersion())},
          // The program the controller held when the job found it.
          {"program",
           {{"name", TextOrNull(program.programName)},
            {"version", TextOrNull(program.programVersion)},
            {"compiler", TextOrNull(program.compilerVersion)},
            {"compileDate", TextOrNull(program.compileDate)},
            {"compileTime", TextOrNull(program.compileTime)},
            {"running", program.running}}}};
}

json Archive(const std::string& path, std::optional<FileSum> digest) {
  if (path.empty()) return nullptr;
  json archive = {{"path", path}};
  // A backup step read it already; an archive named otherwise is read here.
  if (!digest) digest = ReadFileSum(path);
  if (digest) {
    archive["size"] = digest->size;
    archive["sha256"] = digest->sha256;
  } else {
    archive["error"] = "the archive could not be read for its checksum";
  }
  return archive;
}

json History(const std::optional<HistoryRecord>& history) {
  if (!history) return nullptr;
  return {{"branch", history->branch},
          {"commit", TextOrNull(history->commitId)},
          {"committed", history->committed},
          {"changeKinds", history->changeKinds},
          {"error", TextOrNull(history->error)}};
}

json ChangedKinds(const std::optional<HistoryRecord>& history) {
  if (!history || !history->error.empty()) return nullptr;
  return history->changeKinds;
}

json ControllerLeftValue(ControllerLeft left) {
  const char* name = ControllerLeftName(left);
  return name ? json(name) : json(nullptr);
}

}  // namespace

json JobRecordJson(const JobSettings& job, const JobResult& result, const DeviceModel& device, int exitCode,
                   std::time_t started, std::time_t ended) {
  json steps = json::array();
  for (const StepRecord& step : result.steps)
    steps.push_back(
        {{"step", step.step}, {"outcome", JobOutcomeName(step.outcome)}, {"message", step.message}});
  json verification = json::array();
  for (const VerifiedPart& part : result.verification) {
    json line = {{"part", part.part}, {"result", part.result}};
    if (part.differsAt) line["differsAt"] = *part.differsAt;
    verification.push_back(line);
  }
  return {{"format", kJobRecordFormat},
          {"corvane", CORVANE_VERSION},
          {"started", UtcText(started)},
          {"ended", UtcText(ended)},
          {"host", TextOrNull(HostName())},
          {"user", TextOrNull(UserName())},
          {"requested", Requested(job)},
          {"controller", Controller(device, result.deviceFound)},
          {"steps", steps},
          {"verification", verification},
          {"archive", Archive(result.archivePath, result.archiveSum)},
          // Against the controller's last version in the history: "first", the parts that differ,
          // or "unchanged since <time>"; null without a history (or when it could not be read).
          {"changedSinceLast", result.history ? TextOrNull(result.history->changedSinceLast) : json(nullptr)},
          // The kinds of what changedSinceLast names ("program", "card", "data"); empty when nothing
          // changed, all the first version holds for "first"; null where changedSinceLast is.
          {"changeKinds", ChangedKinds(result.history)},
          {"history", History(result.history)},
          // The comparison's report as the tools print it with --json.
          {"comparison", result.comparison ? json::parse(ComparisonJson(*result.comparison)) : json(nullptr)},
          {"outcome", JobOutcomeName(result.outcome)},
          {"repeatedRequests", result.repeatedRequests},
          {"exitCode", exitCode},
          // What the log's warnings said, so that a success with a warning is told from a clean one.
          {"warnings", result.warnings},
          // "halted", "running" or "unknown" once the job changed the run state; null when it did not.
          {"controllerLeft", ControllerLeftValue(result.controllerLeft)}};
}

json RecordLogLines(const std::vector<std::string>& lines) {
  if (lines.size() <= kRecordLogLineLimit) return lines;
  const std::size_t half = kRecordLogLineLimit / 2;
  json kept = json::array();
  for (std::size_t i = 0; i < half; ++i) kept.push_back(lines[i]);
  kept.push_back("... " + std::to_string(lines.size() - 2 * half) +
                 " lines left out (LOGFILE.TXT holds them) ...");
  for (auto line = lines.end() - static_cast<std::ptrdiff_t>(half); line != lines.end(); ++line)
    kept.push_back(*line);
  return kept;
}

bool AppendJsonLine(const std::string& path, const json& line, std::string& error) {
  // Names from a controller or a project may not be UTF-8; they must not cost the whole line.
  std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  if (::flock(fd.get(), LOCK_EX) != 0) {
    error = "cannot lock " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // A line cut off by a full disk or a kill would take this record into it: this one starts a line.
  if (info.st_size > 0) {
    char last = '\n';
    if (::pread(fd.get(), &last, 1, info.st_size - 1) != 1) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      return false;
    }
    if (last != '\n') text.insert(text.begin(), '\n');
  }
  // One write, so that a reader or a crash never meets the record in pieces of ours; a write
  // that could not take it all is taken back, leaving no torn line.
  ssize_t wrote;
  do {
    wrote = ::write(fd.get(), text.data(), text.size());
  } while (wrote < 0 && errno == EINTR);
  if (wrote != static_cast<ssize_t>(text.size())) {
    const int why = wrote < 0 ? errno : ENOSPC;
    // Should the cut-off part stay, the next record still starts a line of its own.
    const bool left = wrote > 0 && ::ftruncate(fd.get(), info.st_size) != 0;
    error = "cannot write " + path + ": " + std::strerror(why) + (left ? " (a cut-off line is left)" : "");
    return false;
  }
  // The record is what the job reports: on the disk before the job says it ended.
  int synced = SyncFd(fd.get());
  if (synced == 0 && info.st_size == 0) synced = SyncFolderOf(path);
  if (synced != 0 || !fd.Reset()) {
    error = "cannot write " + path + ": " + std::strerror(synced != 0 ? synced : errno);
    return false;
  }
  return true;
}

}  // namespace corvane
