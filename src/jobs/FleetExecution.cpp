/*
 * Runs a fleet job: the controllers' jobs in groups (a canary first, then batches), each group
 * worked by a pool of threads, then the summary, metrics, stale notices and history push. The
 * constructor prepares the state all controllers share; SkipDone marks the ones a former run
 * finished; Run splits the rest into groups and RunGroup starts workers that take indexes from an
 * atomic counter and run each controller's job or plan. Every result passes through Finished into
 * results.jsonl and the site's job record. mutex_ guards the counters, stage text and failure
 * budget the workers update; Finish, after Run, writes the summary and picks the exit code.
 */
#include "jobs/FleetExecution.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "jobs/BackupHistory.h"
#include "jobs/ConnectionFields.h"
#include "jobs/ConsoleInterrupt.h"
#include "jobs/ExitCodes.h"
#include "jobs/FleetRecord.h"
#include "jobs/FleetSummary.h"
#include "jobs/JobMetrics.h"
#include "jobs/JobRecord.h"
#include "jobs/JobSteps.h"
#include "operations/PrintableText.h"

namespace corvane {
namespace {

// Only an action that takes a project and records it is compared: the former line's requested
// project must still be the controller's, so a changed project runs again; a missing or non-string
// value means it is not the same job.
bool SameJob(const nlohmann::json& former, const FleetController& controller, FleetAction action) {
  if (action->value != StepValue::Project || !action->recordKey) return true;
  const nlohmann::json project = former.value(
      nlohmann::json::json_pointer(std::string("/requested/") + action->recordKey), nlohmann::json());
  return project.is_string() && project.get<std::string>() == controller.project;
}

// The archive a former run's line names.
std::string FormerArchive(const nlohmann::json& former) {
  // A missing or non-string path gives an empty archive.
  const nlohmann::json path = former.value("/archive/path"_json_pointer, nlohmann::json());
  return path.is_string() ? path.get<std::string>() : std::string();
}

// The text in the board's result column for a finished row.
std::string RowResult(const FleetOutcome& outcome, bool plan) {
  switch (outcome.status) {
    case FleetStatus::Succeeded:
      // The archive's file name: what follows the last '/'; with no '/', rfind gives npos, npos +
      // 1 wraps to 0 and the whole text shows.
      return plan ? "ready: " + outcome.plan : outcome.archive.substr(outcome.archive.rfind('/') + 1);
    case FleetStatus::Skipped:
      // The row's phase says "skipped" already.
      if (outcome.budgetSkipped && outcome.reason.starts_with("skipped ")) return outcome.reason.substr(8);
      return outcome.reason;
    case FleetStatus::Failed:
    case FleetStatus::Canceled:
    case FleetStatus::Differs:
      return outcome.reason;
  }
  // Reached only with a value outside the enumeration.
  return {};
}

// Differs counts as done: the job ran to its end and only its comparison found differences.
RowPhase PhaseOf(FleetStatus status) {
  switch (status) {
    case FleetStatus::Succeeded:
    case FleetStatus::Differs:
      return RowPhase::Done;
    case FleetStatus::Failed:
      return RowPhase::Failed;
    case FleetStatus::Canceled:
      return RowPhase::Canceled;
    case FleetStatus::Skipped:
      return RowPhase::Skipped;
  }
  return RowPhase::Failed;
}

}  // namespace

bool MakeFleetRunFolder(const std::string& dataFolder, std::string& folder, std::string& error) {
  const std::string parent = dataFolder + "Fleet/";
  std::error_code made;
  std::filesystem::create_directories(parent, made);
  if (made) {
    error = "cannot create " + parent + ": " + made.message();
    return false;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  // mkdir fails with EEXIST where create_directories would not, so a run started in the same
  // second takes "_2", "_3" and so on up to "_99"; any other error ends the search at once.
  for (int attempt = 1; attempt < 100; ++attempt) {
    folder = parent + stamp;
    if (attempt > 1) {
      folder += '_';
      folder += std::to_string(attempt);
    }
    folder += "/";
    if (::mkdir(folder.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) {
      error = "cannot create " + folder + ": " + std::strerror(errno);
      return false;
    }
  }
  error = "cannot find a free folder name below " + parent;
  return false;
}

std::string FleetTitle(const FleetJob& job, const JobSettings& commandLine) {
  // For example "corvane plan: <action>, 12 controllers, 4 at a time"; the parallel count is shown
  // as given, while RunGroup uses at least one worker.
  return std::string("corvane ") + (commandLine.plan ? "plan: " : "fleet: ") + FleetActionName(job.action) +
         ", " + std::to_string(job.controllers.size()) + " controllers, " +
         std::to_string(commandLine.parallel) + " at a time";
}

FleetExecution::FleetExecution(const JobSettings& commandLine, const FleetJob& job,
                               const StartUpState& startUp, std::string runFolder, FleetBoard& board,
                               std::string logFilePath)
    : commandLine_(commandLine),
      job_(job),
      runFolder_(std::move(runFolder)),
      outcomes_(job.controllers.size()),
      board_(board),
      shared_{job,      commandLine,           startUp, runFolder_, [this] { return Canceled(); },
              runners_, std::move(logFilePath)} {
  // The stop check captures this, so a Cancel reaches every controller's job through the shared
  // state.
  shared_.notify = FleetNotifySetup(job, startUp);
  // A plan tells nobody; a run reads each controller's past once, before its first record.
  if (!shared_.notify.command.empty() && !commandLine.plan) {
    ConnectionFields fields;
    // ConnectionFields turns the start-up port text into the port that ReadControllerPasts uses
    // with the record file.
    fields.SetPortText(startUp.portText);
    shared_.pasts = ReadControllerPasts(startUp.dataFolder + kJobRecordFile, fields.Port());
  } else {
    shared_.notify.command.clear();
  }
}

// done holds former result lines by "address:port". A match is marked skipped with a succeeded job
// and its former archive, and its line is written again, so this run's results hold every
// controller; Run then leaves it out.
void FleetExecution::SkipDone(const std::map<std::string, nlohmann::json>& done,
                              const std::string& formerResults) {
  for (std::size_t i = 0; i < job_.controllers.size(); ++i) {
    const FleetController& c = job_.controllers[i];
    const auto found = done.find(c.Key());
    if (found == done.end() || !SameJob(found->second, c, job_.action)) continue;
    FleetOutcome& o = outcomes_[i];
    o.status = FleetStatus::Skipped;
    o.job.outcome = JobOutcome::Succeeded;
    o.reason = "done in the run of " + formerResults;
    o.archive = o.job.archivePath = FormerArchive(found->second);
    DeviceModel none;
    Finished(i, FleetResultLine(c, job_.action, ControllerJobSettings(shared_, c), none, o, false));
  }
}

void FleetExecution::Cancel() {
  // Set before the runners are canceled, so workers that have not yet started a controller see the
  // cancel; the notify wakes RunGroup's wait at once.
  interrupted_ = true;
  runners_.CancelAll();
  changed_.notify_all();
}

void FleetExecution::Run() {
  std::vector<std::size_t> pending;
  for (std::size_t i = 0; i < outcomes_.size(); ++i)
    if (outcomes_[i].status != FleetStatus::Skipped) pending.push_back(i);
  // The failure percentage is taken of the controllers that can run this time, not of the skipped
  // ones.
  budgetTotal_ = pending.size();
  // A plan goes through all controllers as one group; canary and batches apply only to a real run.
  const std::vector<std::vector<std::size_t>> groups =
      commandLine_.plan ? std::vector<std::vector<std::size_t>>{pending}
                        : FleetBatches(pending, job_.canary, job_.batchSize);
  const bool canary = !commandLine_.plan && job_.canary > 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    {
      std::lock_guard lock(mutex_);
      // CountLocked reads this flag: any failure in the canary group uses up the budget.
      canaryRuns_ = canary && g == 0;
    }
    // Every group is gone through: a run canceled or out of budget marks the rest as not started.
    if (groups.size() > 1 && !Canceled() && !budgetUsed_) {
      std::string names;
      for (const std::size_t i : groups[g]) names += (names.empty() ? "" : ", ") + job_.controllers[i].name;
      // With a canary, group 0 is "canary" and group g is "batch g of size-1"; without, "batch g+1
      // of size". Seven pending, canary 1, batch size 3: "canary", "batch 1 of 2", "batch 2 of 2".
      const std::string stage =
          (canary && g == 0 ? std::string("canary")
                            : "batch " + std::to_string(canary ? g : g + 1) + " of " +
                                  std::to_string(canary ? groups.size() - 1 : groups.size())) +
          ": " + names;
      {
        std::lock_guard lock(mutex_);
        stage_ = stage;
        board_.SetStage(stage_ + BudgetText());
      }
      board_.Message("corvane: " + PrintableText(stage));
    }
    RunGroup(groups[g]);
  }
  board_.Draw(true);
  board_.Release();
}

// Ten pending, canary 2, batch size 3: groups of 2, 3, 3 and 2. A canary larger than the list
// takes it all; a batch size of 0 or less puts the rest in one group; nothing pending gives no
// groups.
std::vector<std::vector<std::size_t>> FleetBatches(const std::vector<std::size_t>& pending, int canary,
                                                   int batchSize) {
  std::vector<std::vector<std::size_t>> groups;
  std::size_t at = 0;
  if (canary > 0 && !pending.empty()) {
    const std::size_t n = std::min(pending.size(), static_cast<std::size_t>(canary));
    groups.emplace_back(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
    at = n;
  }
  const std::size_t size = batchSize > 0 ? static_cast<std::size_t>(batchSize) : pending.size();
  while (at < pending.size()) {
    const std::size_t n = std::min(size, pending.size() - at);
    groups.emplace_back(pending.begin() + static_cast<std::ptrdiff_t>(at),
                        pending.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }
  return groups;
}

std::string FleetExecution::BudgetText() const {
  // With both limits set, only maxFailures is shown.
  if (job_.maxFailures)
    return "; failures " + std::to_string(failures_) + ", at most " + std::to_string(*job_.maxFailures);
  if (job_.maxFailurePercent)
    return "; failures " + std::to_string(failures_) + " of " + std::to_string(budgetTotal_) + ", at most " +
           std::to_string(*job_.maxFailurePercent) + "%";
  return {};
}

// Called with mutex_ held. Only failures of a real run count; canceled or differing controllers
// never do.
void FleetExecution::CountLocked(const FleetOutcome& outcome) {
  if (outcome.status != FleetStatus::Failed || commandLine_.plan) return;
  ++failures_;
  // failures_ goes on counting, but the reason stays the one of the first crossing.
  if (budgetUsed_) return;
  const std::string failed =
      std::to_string(failures_) + (failures_ == 1 ? " controller" : " controllers") + " failed";
  // The limits must be exceeded, not reached: maxFailures 2 stops others after the third failure.
  // The percentage is compared without dividing: at 20% of 10, two failures give 200 > 200, false;
  // three give 300 > 200.
  if (canaryRuns_)
    budgetReason_ = "the canary failed";
  else if (job_.maxFailures && failures_ > static_cast<std::size_t>(*job_.maxFailures))
    budgetReason_ = failed + ", more than \"maxFailures\" " + std::to_string(*job_.maxFailures);
  else if (job_.maxFailurePercent &&
           failures_ * 100 > static_cast<std::size_t>(*job_.maxFailurePercent) * budgetTotal_)
    budgetReason_ = failed + " of " + std::to_string(budgetTotal_) + ", more than \"maxFailurePercent\" " +
                    std::to_string(*job_.maxFailurePercent);
  else
    return;
  budgetUsed_ = true;
}

void FleetExecution::RunGroup(const std::vector<std::size_t>& group) {
  {
    std::lock_guard lock(mutex_);
    // Reset per group under the lock; next_ is atomic and reset before any worker thread starts.
    running_ = 0;
    finished_ = 0;
  }
  next_ = 0;
  // At least one worker and no more than the group has controllers; an empty group starts none and
  // the loop below ends at once.
  const std::size_t workers =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(1, commandLine_.parallel)), group.size());
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < workers; ++w) threads.emplace_back([this, &group] { Work(group); });
  std::unique_lock lock(mutex_);
  // Waits until every controller of the group has finished, waking on each notify or every 100 ms;
  // the lock is dropped around CancelAll and Draw so workers are not held up.
  while (running_ > 0 || finished_ < group.size()) {
    lock.unlock();
    // Halting, flashing and the like cannot stop at once: the request is repeated until taken.
    if (Canceled()) runners_.CancelAll();
    board_.Draw();
    lock.lock();
    changed_.wait_for(lock, std::chrono::milliseconds(100));
  }
  lock.unlock();
  // Every worker has left Work by now, since next_ is past the group's end.
  for (auto& thread : threads) thread.join();
}

// The exit code, in order: a cancel, a pre-load backup that did not go back, a used budget, any
// failed or canceled controller, differences, else success.
int FleetExecution::Finish(std::FILE* out, std::FILE* err) {
  std::vector<FleetSummaryRow> rows;
  for (std::size_t i = 0; i < outcomes_.size(); ++i) rows.push_back({&job_.controllers[i], &outcomes_[i]});
  std::string error;
  if (!WriteSummaryCsv(runFolder_ + "summary.csv", job_.action, rows, error))
    std::fprintf(err, "corvane: %s\n", error.c_str());
  std::vector<std::string> notes = TellStale();
  for (const auto& line : PushHistory(err)) notes.push_back(line);
  PrintFleetSummary(out, job_, commandLine_.plan, rows, runFolder_, notes);
  WriteMetrics(err);
  // The summary, notes and metrics are written even for a canceled run.
  if (Canceled()) return StopSignalExitCode(stopSignal_.load());
  // A controller whose pre-load backup did not go back is worse than a failed one: it says so loudly.
  for (const auto& o : outcomes_)
    if (o.restore && !o.restore->restored) return kExitOperationFailed;
  if (budgetUsed_) return kExitSomeFailed;
  bool differs = false;
  for (const auto& o : outcomes_) {
    if (o.status == FleetStatus::Failed || o.status == FleetStatus::Canceled) return kExitSomeFailed;
    differs = differs || o.status == FleetStatus::Differs;
  }
  return differs ? kExitDiffers : kExitSuccess;
}

void FleetExecution::WriteMetrics(std::FILE* err) const {
  // The command line's metrics file takes precedence over the job file's; none is written for a
  // plan or an empty path.
  const std::string path = commandLine_.metricsFile.value_or(job_.metricsFile);
  if (path.empty() || commandLine_.plan) return;
  RunMetrics run;
  run.finishedUtc = static_cast<int64_t>(std::time(nullptr));
  run.durationSeconds = static_cast<double>(run.finishedUtc - started_);
  const std::string& site = job_.historySite.empty() ? shared_.startUp.historySite : job_.historySite;
  for (std::size_t i = 0; i < outcomes_.size(); ++i) {
    const FleetOutcome& o = outcomes_[i];
    // The plant's name of the controller, which may differ from a label of the window's run.
    ControllerMetrics c = JobMetrics(o.plantName.empty() ? job_.controllers[i].name : o.plantName, o.job,
                                     o.started, o.ended, site);
    if (o.status == FleetStatus::Skipped) {
      // Done by the former run: its backup time stays as that run's file has it.
      c.outcome = "skipped";
      c.durationSeconds = 0;
      c.lastBackupUtc.reset();
      c.changed.reset();
      c.lastChangeUtc.clear();
    }
    run.controllers.push_back(std::move(c));
  }
  std::string error;
  AddPlantRows(shared_.startUp.dataFolder, run, error);
  if (!error.empty()) std::fprintf(err, "corvane: %s\n", error.c_str());
  error.clear();
  if (!WriteRunMetrics(path, run, error))
    std::fprintf(err, "corvane: the metrics file was not written: %s\n", error.c_str());
}

// At the end of a run, whoever is told hears of the controllers that did not succeed now and have
// not for longer than the stale age; the summary says what was told.
std::vector<std::string> FleetExecution::TellStale() const {
  std::vector<std::string> lines;
  if (shared_.notify.command.empty()) return lines;
  const std::time_t now = std::time(nullptr);
  const std::string& site = job_.historySite.empty() ? shared_.startUp.historySite : job_.historySite;
  for (std::size_t i = 0; i < outcomes_.size(); ++i) {
    const FleetStatus status = outcomes_[i].status;
    // Only failed controllers with a past record are looked at; StaleEvents decides by staleDays
    // whether anything is told.
    if (status == FleetStatus::Succeeded || status == FleetStatus::Differs ||
        status == FleetStatus::Skipped || status == FleetStatus::Canceled)
      continue;
    const FleetController& c = job_.controllers[i];
    const auto past = shared_.pasts.find(c.Key());
    if (past == shared_.pasts.end()) continue;
    const NotifySubject subject{c.name, site, c.Key()};
    SendNotifications(shared_.notify, StaleEvents(subject, past->second, shared_.notify.staleDays, now),
                      [&lines](const std::string& line) { lines.push_back(line); });
  }
  return lines;
}

// After the backups: the history's changed branches go to the remote. A failure is told in the
// summary; the backups stand.
std::vector<std::string> FleetExecution::PushHistory(std::FILE* err) const {
  const StartUpState& startUp = shared_.startUp;
  const std::string& remote = job_.historyRemote.empty() ? startUp.historyRemote : job_.historyRemote;
  // Nothing is pushed in a plan, without a remote or without a history folder.
  if (commandLine_.plan || remote.empty() || startUp.historyFolder.empty()) return {};
  bool ok = true;
  // The lines go to the summary either way; they are printed to err as well only when the push
  // failed.
  std::vector<std::string> lines = corvane::PushHistory(startUp.historyFolder, remote, ok);
  if (!ok)
    for (const auto& line : lines) std::fprintf(err, "corvane: %s\n", line.c_str());
  return lines;
}

void FleetExecution::Work(const std::vector<std::size_t>& group) {
  for (;;) {
    // The atomic counter hands each index to one worker only, so every controller of the group
    // runs once, on whichever thread.
    const std::size_t next = next_.fetch_add(1);
    if (next >= group.size()) return;
    const std::size_t i = group[next];
    {
      std::lock_guard lock(mutex_);
      ++running_;
    }
    nlohmann::json line;
    FleetOutcome& o = outcomes_[i];
    const FleetController& c = job_.controllers[i];
    // A controller starts only if the run is neither canceled nor out of budget; otherwise it gets
    // a result line without anything sent.
    if (Canceled()) {
      o.status = FleetStatus::Canceled;
      o.job.outcome = JobOutcome::Canceled;
      o.exitCode = kExitCanceled;
      o.reason = "not started (canceled)";
      DeviceModel none;
      line = FleetResultLine(c, job_.action, ControllerJobSettings(shared_, c), none, o, commandLine_.plan);
    } else if (budgetUsed_) {
      o.status = FleetStatus::Skipped;
      o.budgetSkipped = true;
      o.job.outcome = JobOutcome::NothingRequested;
      o.exitCode = kExitSomeFailed;
      {
        std::lock_guard lock(mutex_);
        // budgetReason_ is read under the lock, since another worker's CountLocked writes it.
        o.reason = "skipped (failure budget): " + budgetReason_;
      }
      DeviceModel none;
      line = FleetResultLine(c, job_.action, ControllerJobSettings(shared_, c), none, o, false);
    } else {
      board_.SetPhase(i, RowPhase::Running);
      // An exception becomes this controller's failure with a result line built as for one not
      // started, so Finished is still called for it.
      try {
        o = commandLine_.plan ? PlanFleetController(shared_, c, board_, i, line)
                              : RunFleetController(shared_, c, board_, i, line);
      } catch (const std::exception& error) {
        // Whatever escaped is this controller's failure; the others go on.
        o.status = FleetStatus::Failed;
        o.job.outcome = JobOutcome::Failed;
        o.exitCode = kExitOperationFailed;
        o.reason = std::string("unexpected error: ") + error.what();
        DeviceModel none;
        line = FleetResultLine(c, job_.action, ControllerJobSettings(shared_, c), none, o, commandLine_.plan);
      }
    }
    Finished(i, line);
    {
      std::lock_guard lock(mutex_);
      // Budget skips are not counted again; running_ and finished_ change under the same lock, so
      // RunGroup's check sees them together.
      if (!o.budgetSkipped) {
        const bool used = budgetUsed_;
        CountLocked(o);
        // Only the worker whose failure crossed the limit prints the message.
        if (!used && budgetUsed_)
          board_.Message("corvane: the failure budget is used up (" + budgetReason_ +
                         "): no other controller starts");
        if (!stage_.empty()) board_.SetStage(stage_ + BudgetText());
      }
      --running_;
      ++finished_;
    }
    // Wakes RunGroup to redraw and see whether the group is done.
    changed_.notify_all();
  }
}

void FleetExecution::SetApproval(nlohmann::json approval) {
  // Kept as text and parsed again in Finished, so each result line gets its own copy of the
  // approval.
  approval_ = approval.dump();
}

void FleetExecution::Finished(std::size_t i, nlohmann::json line) {
  const int signal = stopSignal_.load();
  if (!approval_.empty()) line["approval"] = nlohmann::json::parse(approval_);
  // Only controllers marked canceled while the whole run is canceled take the run's exit status
  // and the signal's name.
  if (Canceled() && outcomes_[i].status == FleetStatus::Canceled) {
    // Canceled with the whole run: the controller's record gets the run's exit status, and names
    // the signal when one asked.
    outcomes_[i].exitCode = StopSignalExitCode(signal);
    line["exitCode"] = outcomes_[i].exitCode;
    if (signal != 0) line["signal"] = StopSignalName(signal);
  }
  board_.SetPhase(i, PhaseOf(outcomes_[i].status), RowResult(outcomes_[i], commandLine_.plan));
  std::string error;
  // A failure on results.jsonl does not keep the line from the site's job record.
  if (!AppendJsonLine(runFolder_ + "results.jsonl", line, error)) board_.Message("corvane: " + error);
  // The site's history holds every controller's job, whether it ran alone or in a fleet.
  if (!AppendJsonLine(shared_.startUp.dataFolder + kJobRecordFile, line, error))
    board_.Message("corvane: the job record was not written: " + error);
}

}  // namespace corvane
