// The running part of a fleet run, shared by the console (/FLEET) and the window: the controllers'
// jobs a few at a time on threads of their own, each one's row on the board, its line in
// results.jsonl and JOBS.JSONL as it ends, and at the end summary.csv, the summary, the metrics and
// the history's push. Whoever starts it makes the run's folder and reads or builds the job.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "jobs/FleetBoard.h"
#include "jobs/FleetControllerJob.h"
#include "jobs/FleetJobFile.h"
#include "jobs/FleetOutcome.h"
#include "jobs/JobSettings.h"
#include "jobs/RunningRunners.h"
#include "jobs/StartUpState.h"

namespace corvane {

// "<data folder>Fleet/yyyymmdd_hhmmss/", made afresh (a second run in the same second gets "_2").
bool MakeFleetRunFolder(const std::string& dataFolder, std::string& folder, std::string& error);

// The board's title: "corvane fleet: backup, 3 controllers, 4 at a time".
std::string FleetTitle(const FleetJob& job, const JobSettings& commandLine);

// The groups a run starts one after another, each once the one before it has ended: the first
// `canary` controllers, then batches of `batchSize` (0: all the rest at once).
std::vector<std::vector<std::size_t>> FleetBatches(const std::vector<std::size_t>& pending, int canary,
                                                   int batchSize);

class FleetExecution {
 public:
  // `job`, `commandLine` and `board` must outlive the execution; the board has a row per controller.
  // `logFilePath`: where the controllers' sessions go (empty: LOGFILE.TXT in the current folder).
  FleetExecution(const JobSettings& commandLine, const FleetJob& job, const StartUpState& startUp,
                 std::string runFolder, FleetBoard& board, std::string logFilePath = {});
  FleetExecution(const FleetExecution&) = delete;
  FleetExecution& operator=(const FleetExecution&) = delete;

  // Controllers a former run finished are not run again.
  void SkipDone(const std::map<std::string, nlohmann::json>& done, const std::string& formerResults);

  // Runs every controller not skipped and returns once all have ended.
  void Run();

  // Any thread: the running controllers' jobs stop where they can (the request is repeated until
  // they take it) and no other starts; a controller that ended stays as it ended.
  void Cancel();
  // The stop signal that asks (before Cancel); without one, the Cancel button asked.
  void NoteStopSignal(int signal) { stopSignal_ = signal; }
  // A line in the log of every controller that runs now.
  void LogAll(const std::string& text) { runners_.LogAll(text); }
  bool Canceled() const { return interrupted_.load(); }

  // After Run: summary.csv, the summary on `out`, the monitoring file and the history's push
  // (problems on `err`). Returns the exit status of the run.
  int Finish(std::FILE* out, std::FILE* err);

  // A run of an approved plan: every controller's record names the plan, its hash and the approver.
  void SetApproval(nlohmann::json approval);

  const std::vector<FleetOutcome>& Outcomes() const { return outcomes_; }
  const std::string& RunFolder() const { return runFolder_; }

 private:
  void RunGroup(const std::vector<std::size_t>& group);
  void Work(const std::vector<std::size_t>& group);
  // After a controller ended: counts a failure against the budget (under the lock).
  void CountLocked(const FleetOutcome& outcome);
  std::string BudgetText() const;
  void Finished(std::size_t i, nlohmann::json line);
  void WriteMetrics(std::FILE* err) const;
  std::vector<std::string> PushHistory(std::FILE* err) const;
  std::vector<std::string> TellStale() const;

  const JobSettings& commandLine_;
  const FleetJob& job_;
  std::string runFolder_;
  std::vector<FleetOutcome> outcomes_;
  FleetBoard& board_;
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
  // The failure budget: the controllers it counts, the failures so far, whether the canary runs,
  // and once used up why (no controller starts after that).
  std::size_t budgetTotal_ = 0;
  std::size_t failures_ = 0;
  bool canaryRuns_ = false;
  std::atomic<bool> budgetUsed_{false};
  std::string budgetReason_;
  std::string stage_;
  std::string approval_;  // the approval's JSON text; empty: none  // the group that runs now ("batch 2 of 3:
                          // ..."); empty: a run of one group
};

}  // namespace corvane
