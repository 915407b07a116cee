/*
 * Runs the notify command once per event and, for a change, first writes a report of that change
 * to a temporary file. SendNotifications splits the command line a single time. For each event it
 * builds the environment facts, can add a DiffFile filled by ChangeReport and point CORVANE_DIFF
 * at it, writes the event's JSON as one line for standard input, and calls RunNotifyCommand. The
 * DiffFile belongs to that event's loop pass, so the file is removed only after the command has
 * returned. Each event gives one record in the returned array; a failing command is only logged
 * and recorded.
 */
#include "jobs/NotifySend.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/KeloError.h"
#include "base/UniqueFd.h"
#include "history/GitLibrary.h"
#include "history/HistoryStore.h"
#include "history/VersionDiff.h"
#include "jobs/NotifyCommand.h"
#include "operations/ComparisonRender.h"

namespace corvane {
namespace {

// A file of this process only (0600), in TMPDIR, that goes when the event has been told.
class DiffFile {
 public:
  // mkostemp replaces the trailing XXXXXX of `pattern` in place and creates the file with mode
  // 0600. O_CLOEXEC keeps this descriptor out of the notify command. The descriptor closes when
  // the constructor ends, but the file stays until the destructor.
  explicit DiffFile(const std::string& text) {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern =
        std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/corvane-change-XXXXXX";
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0)
      throw KeloError("cannot create a file for the change's report: " + std::string(std::strerror(errno)));
    // The path is the pattern as mkostemp rewrote it, so it names the file that was actually
    // created.
    path_ = pattern;
    std::size_t done = 0;
    // A write can be partial, so the loop goes on from `done`: 10000 bytes might go as 8192, then
    // 1808. EINTR retries the write; a zero count or any other error throws.
    while (done < text.size()) {
      const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw KeloError("cannot write " + path_ + ": " + std::strerror(errno));
      done += static_cast<std::size_t>(n);
    }
  }
  // The file is unlinked when this object goes, which in SendNotifications is at the end of the
  // event's pass.
  ~DiffFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  DiffFile(const DiffFile&) = delete;
  DiffFile& operator=(const DiffFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The separator goes only between words: {"program", "card"} with "," gives "program,card", and no
// words give "".
std::string Joined(const std::vector<std::string>& words, const char* between) {
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "" : between) + word;
  return text;
}

}  // namespace

std::string ChangeReport(const std::string& historyFolder, const NotifyEvent& event) {
  // This is built on the first call and kept until the process ends, so every later report reuses
  // the same object.
  static const history::GitLibrary keptSetUp;
  const HistoryStore store = HistoryStore::OpenExisting(historyFolder);
  CompareOptions options;
  // This makes the comparison include the data, so the report also shows registers and databox.
  options.data = true;
  // The parent is the older side and the commit the newer, matching the BEFORE and AFTER header
  // lines below.
  const VersionComparison comparison = CompareVersions(store, event.parent, event.commit, options);
  std::string text = "Changes of " + event.subject.controller + " (" + event.branch +
                     ")\nBEFORE: " + event.parent + "\nAFTER: " + event.commit + "\n";
  for (const auto& line : ComparisonLines(comparison.report, SideWords{"BEFORE", "AFTER"}))
    text += line + "\n";
  // Each unified diff is preceded by an empty line, which sets it apart from the comparison lines
  // and from the diff before it.
  for (const auto& diff : comparison.textDiffs) text += "\n" + diff;
  return text;
}

nlohmann::json SendNotifications(const NotifySetup& setup, const std::vector<NotifyEvent>& events,
                                 const std::function<void(const std::string& line)>& log) {
  nlohmann::json records = nlohmann::json::array();
  // With no command or no events, nothing runs and the job record gets an empty array.
  if (setup.command.empty() || events.empty()) return records;
  std::vector<std::string> words;
  std::string error;
  // The split happens once for all events. When it fails, every event still gets a record with ok
  // false and the split error as its problem, and the command never runs.
  const bool split = SplitCommandWords(setup.command, words, error);
  for (const NotifyEvent& event : events) {
    nlohmann::json record = {{"event", event.event}, {"ok", false}};
    NotifyRun run;
    if (!split) {
      run.problem = error;
    } else {
      std::map<std::string, std::string> facts = {{"CORVANE_EVENT", event.event},
                                                  {"CORVANE_CONTROLLER", event.subject.controller},
                                                  {"CORVANE_SITE", event.subject.site},
                                                  {"CORVANE_KINDS", Joined(event.kinds, ",")}};
      std::unique_ptr<DiffFile> diff;
      // There is a report only for a change that has a parent version and a history to read it
      // from; a first version has no parent.
      if (event.event == kEventChanged && !event.parent.empty() && !setup.historyFolder.empty()) {
        // Without its report the change is still told; the command sees no CORVANE_DIFF.
        try {
          diff = std::make_unique<DiffFile>(ChangeReport(setup.historyFolder, event));
          facts["CORVANE_DIFF"] = diff->Path();
        } catch (const std::exception& failure) {
          log(std::string("Notify: the change's report could not be made: ") + failure.what());
        }
      }
      // An indent of -1 gives a single line, ended by "\n". The replace handler puts U+FFFD in
      // place of invalid UTF-8 instead of throwing.
      const std::string input =
          event.Json().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
      // NotifyEnvironment receives the secret names, so the variables that hold passwords are kept
      // from the command.
      run = RunNotifyCommand(words, input, NotifyEnvironment(setup.secretNames, facts), NotifyTimeout());
    }
    record["ok"] = run.ok;
    if (run.ok) {
      log("Notify: " + event.event + " told (" + event.subject.controller + ")");
    } else {
      record["problem"] = run.problem;
      log("NOTIFY COMMAND FAILED for the event " + event.event +
          " (the job's outcome stands): " + run.problem);
    }
    // Records keep the order of `events`, one each, whether the run succeeded or not.
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace corvane
