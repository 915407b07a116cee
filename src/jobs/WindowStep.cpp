/*
 * Runs a step as a window command. RunWindowStep hands the step's window function the context and
 * the job through the WindowStep. Each function calls the matching toolbar command and writes what
 * it found into the job's result.
 */
#include "jobs/WindowStep.h"

#include "discovery/ControllerRequests.h"
#include "jobs/BackupHistory.h"
#include "operations/ArchiveManifest.h"
#include "operations/CompareOperation.h"

namespace corvane {

bool RunWindowStep(const JobStep& step, OperationContext& ctx, WindowStep& run, WindowJob& job) {
  run.ctx = &ctx;
  run.job = &job;
  // A step with no window function counts as not run to its end; Finish runs either way, so the
  // record still gets an outcome.
  const bool done = step.window != nullptr && step.window(run);
  job.Finish(done);
  return done;
}

bool WindowBackup(WindowStep& run) {
  OperationContext& ctx = *run.ctx;
  return BackupToolButtonClick(ctx, run.target, [&run, &ctx](std::unique_ptr<TKeloProject> entry) {
    JobResult& result = run.job->Result();
    // The path is taken before the entry is moved to the project list, after which the entry is
    // empty.
    result.archivePath = entry->FullPath();
    // Read once: the history's version and the job record both carry it.
    result.archiveSum = ReadFileSum(entry->FullPath());
    // The window's backups become versions in the history as the console's do.
    if (!run.history.folder.empty() && run.target.selected)
      result.history = CommitBackupToHistory(run.history, entry->FullPath(), result.archiveSum,
                                             *run.target.selected, ctx.settings.Port(), ctx.runner);
    if (run.addProject) run.addProject(std::move(entry));
  });
}

bool WindowCompare(WindowStep& run) {
  run.job->SetCompareData(run.compare.data);
  // An empty report, meaning no comparison was made, counts as not done.
  std::optional<ComparisonReport>& report = run.job->Result().comparison;
  report = CompareOperation(*run.ctx, run.project, run.target.selected, Access::Asking(), run.compare);
  return report.has_value();
}

bool WindowLoad(WindowStep& run) {
  RestartChoice none;
  JobResult& result = run.job->Result();
  LoadOutcome loaded =
      LoadProjectToolButtonClick(*run.ctx, run.target, run.project, run.restart ? *run.restart : none,
                                 [&run, &result](std::unique_ptr<TKeloProject> entry) {
                                   // The backup the Load command offers first.
                                   result.archivePath = entry->FullPath();
                                   // The backup shows in the record as a step before the load's
                                   // own.
                                   result.steps.push_back({kStepBackup, JobOutcome::Succeeded, ""});
                                   if (run.addProject) run.addProject(std::move(entry));
                                 });
  // The verification is kept whether or not the load went through.
  result.verification = std::move(loaded.verification);
  return loaded.loaded;
}

bool WindowFlash(WindowStep& run) {
  return FireFlashButtonClick(*run.ctx, run.target);
}

bool WindowClock(WindowStep& run) {
  return SetRtcToolButtonClick(*run.ctx, run.target);
}

bool WindowRestart(WindowStep& run) {
  // A word that names no restart kind, or no word at all, restarts COLD.
  return RestartButtonClick(*run.ctx, run.target, RestartKindFromWord(run.value).value_or(kRestartCold));
}

}  // namespace corvane
