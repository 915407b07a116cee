#include "jobs/FleetRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "jobs/BackupHistory.h"
#include "jobs/ConnectionFields.h"
#include "jobs/ConsoleInterrupt.h"
#include "jobs/ExitCodes.h"
#include "jobs/FleetBoard.h"
#include "jobs/FleetControllerJob.h"
#include "jobs/FleetRecord.h"
#include "jobs/FleetSummary.h"
#include "jobs/JobMetrics.h"
#include "jobs/JobRecord.h"
#include "jobs/JobSteps.h"
#include "jobs/SecretMemory.h"
#include "operations/PrintableText.h"

namespace corvane {
namespace {

int UsageError(const std::string& text) {
  // A job file's mistakes quote its names, which may hold anything.
  std::fprintf(stderr, "corvane: %s\n", PrintableText(text).c_str());
  std::fputs("Run 'corvane /?' for the options; the job file's format is in corvane(1).\n", stderr);
  return kExitUsage;
}

// "<data folder>Fleet/yyyymmdd_hhmmss/", made afresh (a second run in the same second gets "_2").
bool MakeRunFolder(const std::string& dataFolder, std::string& folder, std::string& error) {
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

// Whether a former run's line stands for this controller's job as it is now.
bool SameJob(const nlohmann::json& former, const FleetController& controller, FleetAction action) {
  if (action->value != StepValue::Project || !action->recordKey) return true;
  const nlohmann::json project = former.value(
      nlohmann::json::json_pointer(std::string("/requested/") + action->recordKey), nlohmann::json());
  return project.is_string() && project.get<std::string>() == controller.project;
}

// The archive a former run's line names.
std::string FormerArchive(const nlohmann::json& former) {
  const nlohmann::json path = former.value("/archive/path"_json_pointer, nlohmann::json());
  return path.is_string() ? path.get<std::string>() : std::string();
}

std::string RowResult(const FleetOutcome& outcome, bool plan) {
  switch (outcome.status) {
    case FleetStatus::Succeeded:
      return plan ? "ready: " + outcome.plan : outcome.archive.substr(outcome.archive.rfind('/') + 1);
    case FleetStatus::Skipped:
    case FleetStatus::Failed:
    case FleetStatus::Canceled:
    case FleetStatus::Differs:
      return outcome.reason;
  }
  return {};
}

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

class Fleet {
 public:
  Fleet(const JobSettings& commandLine, const FleetJob& job, const StartUpState& startUp,
        std::string runFolder)
      : commandLine_(commandLine),
        job_(job),
        runFolder_(std::move(runFolder)),
        outcomes_(job.controllers.size()),
        board_(stderr, ::isatty(STDERR_FILENO) == 1, Title(), Rows()),
        shared_{job, commandLine, startUp, runFolder_, [this] { return Stopping(); }, runners_} {}

  // Controllers a former run finished are not run again.
  void SkipDone(const std::map<std::string, nlohmann::json>& done, const std::string& formerResults) {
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

  void Run() {
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < outcomes_.size(); ++i)
      if (outcomes_[i].status != FleetStatus::Skipped) pending.push_back(i);
    const std::size_t workers =
        std::min<std::size_t>(static_cast<std::size_t>(commandLine_.parallel), pending.size());
    {
      InterruptWatch watch(
          [this] {
            interrupted_ = true;
            runners_.CancelAll();
          },
          [this](const std::string& text, int signal) {
            stopSignal_ = signal;
            runners_.LogAll(StopSignalLogLine(signal));
            board_.Message(text);
          });
      std::vector<std::thread> threads;
      for (std::size_t w = 0; w < workers; ++w) threads.emplace_back([this, &pending] { Work(pending); });
      std::unique_lock lock(mutex_);
      while (running_ > 0 || finished_ < pending.size()) {
        lock.unlock();
        board_.Draw();
        lock.lock();
        changed_.wait_for(lock, std::chrono::milliseconds(100));
      }
      lock.unlock();
      for (auto& thread : threads) thread.join();
    }
    board_.Draw(true);
    board_.Release();
  }

  int Finish() {
    std::vector<FleetSummaryRow> rows;
    for (std::size_t i = 0; i < outcomes_.size(); ++i) rows.push_back({&job_.controllers[i], &outcomes_[i]});
    std::string error;
    if (!WriteSummaryCsv(runFolder_ + "summary.csv", job_.action, rows, error))
      std::fprintf(stderr, "corvane: %s\n", error.c_str());
    PrintFleetSummary(stdout, job_, commandLine_.plan, rows, runFolder_, PushHistory());
    WriteMetrics();
    if (interrupted_) return StopSignalExitCode(stopSignal_.load());
    bool differs = false;
    for (const auto& o : outcomes_) {
      if (o.status == FleetStatus::Failed || o.status == FleetStatus::Canceled) return kExitSomeFailed;
      differs = differs || o.status == FleetStatus::Differs;
    }
    return differs ? kExitDiffers : kExitSuccess;
  }

 private:
  std::string Title() const {
    return std::string("corvane ") + (commandLine_.plan ? "plan: " : "fleet: ") +
           FleetActionName(job_.action) + ", " + std::to_string(job_.controllers.size()) + " controllers, " +
           std::to_string(commandLine_.parallel) + " at a time";
  }

  std::vector<FleetRow> Rows() const {
    std::vector<FleetRow> rows;
    for (const auto& c : job_.controllers) {
      FleetRow row;
      row.name = c.name;
      row.where = c.Key();
      rows.push_back(std::move(row));
    }
    return rows;
  }

  bool Stopping() const { return interrupted_.load(); }

  // The run's monitoring file, when the command line or the job file names one; never for a plan.
  void WriteMetrics() const {
    const std::string path = commandLine_.metricsFile.value_or(job_.metricsFile);
    if (path.empty() || commandLine_.plan) return;
    RunMetrics run;
    run.finishedUtc = static_cast<int64_t>(std::time(nullptr));
    run.durationSeconds = static_cast<double>(run.finishedUtc - started_);
    for (std::size_t i = 0; i < outcomes_.size(); ++i) {
      const FleetOutcome& o = outcomes_[i];
      ControllerMetrics c = JobMetrics(job_.controllers[i].name, o.job, o.started, o.ended);
      if (o.status == FleetStatus::Skipped) {
        // Done by the former run: its backup time stays as that run's file has it.
        c.outcome = "skipped";
        c.durationSeconds = 0;
        c.lastBackupUtc.reset();
        c.changed.reset();
      }
      run.controllers.push_back(std::move(c));
    }
    std::string error;
    if (!WriteRunMetrics(path, run, error))
      std::fprintf(stderr, "corvane: the metrics file was not written: %s\n", error.c_str());
  }

  // After the backups: the history's changed branches go to the remote. A failure is told in the
  // summary; the backups stand.
  std::vector<std::string> PushHistory() const {
    const StartUpState& startUp = shared_.startUp;
    const std::string& remote = job_.historyRemote.empty() ? startUp.historyRemote : job_.historyRemote;
    if (commandLine_.plan || remote.empty() || startUp.historyFolder.empty()) return {};
    bool ok = true;
    std::vector<std::string> lines = corvane::PushHistory(startUp.historyFolder, remote, ok);
    if (!ok)
      for (const auto& line : lines) std::fprintf(stderr, "corvane: %s\n", line.c_str());
    return lines;
  }

  void Work(const std::vector<std::size_t>& pending) {
    for (;;) {
      const std::size_t next = next_.fetch_add(1);
      if (next >= pending.size()) return;
      const std::size_t i = pending[next];
      {
        std::lock_guard lock(mutex_);
        ++running_;
      }
      nlohmann::json line;
      FleetOutcome& o = outcomes_[i];
      const FleetController& c = job_.controllers[i];
      if (Stopping()) {
        o.status = FleetStatus::Canceled;
        o.job.outcome = JobOutcome::Canceled;
        o.exitCode = kExitCanceled;
        o.reason = "not started (canceled)";
        DeviceModel none;
        line = FleetResultLine(c, job_.action, ControllerJobSettings(shared_, c), none, o, commandLine_.plan);
      } else {
        board_.SetPhase(i, RowPhase::Running);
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
          line =
              FleetResultLine(c, job_.action, ControllerJobSettings(shared_, c), none, o, commandLine_.plan);
        }
      }
      Finished(i, line);
      {
        std::lock_guard lock(mutex_);
        --running_;
        ++finished_;
      }
      changed_.notify_all();
    }
  }

  void Finished(std::size_t i, nlohmann::json line) {
    if (interrupted_ && outcomes_[i].status == FleetStatus::Canceled) {
      // Canceled by the signal the whole run got: the controller's record says which, with the
      // run's exit status.
      outcomes_[i].exitCode = StopSignalExitCode(stopSignal_.load());
      line["exitCode"] = outcomes_[i].exitCode;
      line["signal"] = StopSignalName(stopSignal_.load());
    }
    board_.SetPhase(i, PhaseOf(outcomes_[i].status), RowResult(outcomes_[i], commandLine_.plan));
    std::string error;
    if (!AppendJsonLine(runFolder_ + "results.jsonl", line, error)) board_.Message("corvane: " + error);
    // The site's history holds every controller's job, whether it ran alone or in a fleet.
    if (!AppendJsonLine(shared_.startUp.dataFolder + kJobRecordFile, line, error))
      board_.Message("corvane: the job record was not written: " + error);
  }

  const JobSettings& commandLine_;
  const FleetJob& job_;
  std::string runFolder_;
  std::vector<FleetOutcome> outcomes_;
  FleetBoard board_;
  RunningRunners runners_;
  FleetRunShared shared_;
  std::time_t started_ = std::time(nullptr);
  std::atomic<bool> interrupted_{false};
  std::atomic<int> stopSignal_{0};  // set before interrupted_
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t running_ = 0;
  std::size_t finished_ = 0;
};

}  // namespace

int RunFleet(const JobSettings& commandLine, const StartUpState& startUp) {
  ConnectionFields fields;
  fields.SetPortText(startUp.portText);
  fields.SetTimeoutText(startUp.timeoutText);
  if (commandLine.portText) fields.SetPortText(*commandLine.portText);
  if (commandLine.timeoutText) fields.SetTimeoutText(*commandLine.timeoutText);

  FleetJob job;
  std::string error;
  const bool refused =
      !ReadFleetJob(*commandLine.fleetFile, FleetDefaults{fields.Port(), fields.TimeoutMs()}, job, error);
  bool holding = false;
  for (const auto& c : job.controllers) holding = holding || !c.password.empty();
  SecretHold secret(holding);
  for (auto& c : job.controllers) secret.WipeAtEnd(c.password);
  if (refused) return UsageError(error);
  std::map<std::string, nlohmann::json> done;
  if (commandLine.resumeResults && !ReadDoneControllers(*commandLine.resumeResults, job.action, done, error))
    return UsageError(error);
  for (const auto& d : job.duplicates)
    std::fprintf(stderr, "corvane: %s lists the controller %s of %s once more; it runs once\n",
                 PrintableText(d.name).c_str(), d.key.c_str(), PrintableText(d.sameAs).c_str());

  std::string runFolder;
  if (!MakeRunFolder(startUp.dataFolder, runFolder, error)) {
    std::fprintf(stderr, "corvane: %s; no controller was touched\n", error.c_str());
    return kExitOperationFailed;
  }
  std::fprintf(stderr, "corvane: %s of %zu controllers, %d at a time; logs and results in %s\n",
               commandLine.plan ? "plan" : FleetActionName(job.action), job.controllers.size(),
               commandLine.parallel, runFolder.c_str());

  Fleet fleet(commandLine, job, startUp, runFolder);
  if (commandLine.resumeResults) fleet.SkipDone(done, *commandLine.resumeResults);
  fleet.Run();
  return fleet.Finish();
}

}  // namespace corvane
