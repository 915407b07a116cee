#include "jobs/FleetRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "base/BoundedJson.h"
#include "base/BoundedRead.h"
#include "base/KeloError.h"
#include "base/UniqueFd.h"
#include "jobs/JobRecord.h"
#include "jobs/StepNames.h"

namespace corvane {

using json = nlohmann::json;

namespace {

// Whether the file's last byte is a line feed (an empty or unreadable file counts as one).
bool EndsWithLineFeed(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || info.st_size == 0) return true;
  char byte = '\n';
  return ::pread(fd.get(), &byte, 1, info.st_size - 1) != 1 || byte == '\n';
}

// The lines of former results: a file's read as it goes, or a text's; and whether the last of them
// ends with a line feed.
struct ResultLines {
  std::function<BoundedReadResult(const LineVisitor& line, int& tooLong)> each;
  std::function<bool()> endsWithLineFeed;
};

bool DoneControllers(const ResultLines& lines, const std::string& path, FleetAction action,
                     std::map<std::string, json>& done, std::string& error);

}  // namespace

json FleetResultLine(const FleetController& controller, FleetAction action, const JobSettings& single,
                     const DeviceModel& device, const FleetOutcome& outcome, bool plan) {
  json line = JobRecordJson(single, outcome.job, device, outcome.exitCode, outcome.started, outcome.ended);
  const bool done = !plan && !outcome.budgetSkipped &&
                    (outcome.status == FleetStatus::Succeeded || outcome.status == FleetStatus::Skipped ||
                     outcome.status == FleetStatus::Differs);
  line["name"] = controller.name;
  line["address"] = controller.address;
  line["port"] = controller.port;
  line["action"] = FleetActionName(action);
  line["plan"] = plan;
  line["status"] = FleetStatusName(outcome.status);
  line["done"] = done;
  line["skipped"] = outcome.status == FleetStatus::Skipped;
  line["resumed"] = outcome.status == FleetStatus::Skipped && !outcome.budgetSkipped;
  line["reason"] = outcome.reason;
  if (plan) line["wouldDo"] = outcome.plan;
  line["log"] = outcome.log;
  if (action->backupFirst && !plan) line["backupFirst"] = single.Requested(kStepBackup);
  if (outcome.budgetSkipped) line["skippedBy"] = "failure budget";
  if (outcome.verifyFailed) {
    line["onVerifyFailure"] = outcome.restore ? "restore" : "stop";
    if (const auto& r = outcome.restore) {
      // The second load, recorded as a job of its own.
      json restore = JobRecordJson(r->settings, r->job, device, r->exitCode, r->started, r->ended);
      restore["restored"] = r->restored;
      // The controller is as the restore left it.
      line["controllerLeft"] = restore["controllerLeft"];
      line["restore"] = std::move(restore);
    }
  }
  return line;
}

bool ReadDoneControllers(const std::string& path, FleetAction action, std::map<std::string, json>& done,
                         std::string& error) {
  // Streamed line by line: a long run's results may be large, but no single line is.
  const ResultLines lines{[&path](const LineVisitor& line, int& tooLong) {
                            return ReadLinesCapped(path, kWholeFileLimit, line, tooLong);
                          },
                          [&path] { return EndsWithLineFeed(path); }};
  return DoneControllers(lines, path, action, done, error);
}

bool ParseDoneControllers(std::string_view text, const std::string& path, FleetAction action,
                          std::map<std::string, json>& done, std::string& error) {
  const ResultLines lines{[text](const LineVisitor& line, int& tooLong) {
                            return LinesCapped(text, kWholeFileLimit, line, tooLong);
                          },
                          [text] { return text.empty() || text.back() == '\n'; }};
  return DoneControllers(lines, path, action, done, error);
}

namespace {

bool DoneControllers(const ResultLines& lines, const std::string& path, FleetAction action,
                     std::map<std::string, json>& done, std::string& error) {
  int tooLong = 0;
  // A run killed while it wrote its last line leaves that line cut off, without its line feed: its
  // controller is simply not done. Any other line that is no JSON refuses the file.
  int unreadable = 0, last = 0;
  std::string unreadableError;
  const BoundedReadResult read = lines.each(
      [&](const std::string& text, int number) {
        last = number;
        if (unreadable != 0) {
          error = unreadableError;
          return false;
        }
        if (text.find_first_not_of(" \t\r") == std::string::npos) return true;
        const std::string where = "line " + std::to_string(number) + " of " + path;
        json line;
        try {
          // Results hold no secret, but a hostile line is not worth quoting either.
          line = ParseJsonBounded(text, where, {.quoteDocument = false});
        } catch (const KeloError& e) {
          unreadable = number;
          unreadableError = e.what();
          return true;
        }
        if (!line.is_object()) {
          error = where + " is not a JSON object";
          return false;
        }
        const auto flag = [&line](const char* key) {
          return line.contains(key) && line[key].is_boolean() && line[key].get<bool>();
        };
        if (!flag("done") || flag("plan")) return true;
        if (!line.contains("action") || line["action"] != FleetActionName(action)) return true;
        if (!line.contains("address") || !line["address"].is_string() || !line.contains("port") ||
            !line["port"].is_number_integer())
          return true;
        done[line["address"].get<std::string>() + ":" + std::to_string(line["port"].get<int>())] = line;
        return true;
      },
      tooLong);
  if (read == BoundedReadResult::Ok && error.empty() && unreadable != 0 &&
      (unreadable != last || lines.endsWithLineFeed()))
    error = unreadableError;
  switch (read) {
    case BoundedReadResult::Ok:
      return error.empty();
    case BoundedReadResult::CannotOpen:
      error = "cannot open the former results " + path;
      return false;
    case BoundedReadResult::TooLarge:
      error = "line " + std::to_string(tooLong) + " of " + path + " is longer than " +
              SizeText(kWholeFileLimit) + ", more than a result line ever holds: refused";
      return false;
    case BoundedReadResult::ReadError:
      error = "cannot read the former results " + path;
      return false;
  }
  return false;
}

}  // namespace

}  // namespace corvane
