#include "jobs/JobMetrics.h"

#include <exception>
#include <set>

#include "plant/Inventory.h"
#include "plant/PlantDatabase.h"

namespace corvane {

const char* MetricOutcome(JobOutcome outcome) {
  switch (outcome) {
    case JobOutcome::NothingRequested:
    case JobOutcome::Succeeded:
      return "succeeded";
    case JobOutcome::Differs:
      return "differs";
    case JobOutcome::Canceled:
      return "canceled";
    default:
      return "failed";
  }
}

ControllerMetrics JobMetrics(const std::string& name, const JobResult& job, std::time_t started,
                             std::time_t ended, const std::string& site) {
  ControllerMetrics metrics;
  metrics.name = name;
  metrics.site = site;
  metrics.outcome = MetricOutcome(job.outcome);
  metrics.durationSeconds = static_cast<double>(ended - started);
  // The archive is written only when the backup succeeded, whatever a later step did.
  if (!job.archivePath.empty()) metrics.lastBackupUtc = static_cast<int64_t>(ended);
  if (job.history && job.history->error.empty()) {
    metrics.changed = job.history->committed;
    // A first version holds everything but changed nothing: an alert on a change must not fire
    // for a controller seen for the first time.
    if (job.history->committed && !job.history->first)
      for (const std::string& kind : job.history->changeKinds)
        metrics.lastChangeUtc[kind] = static_cast<int64_t>(ended);
  }
  metrics.warnings = job.warnings.size();
  return metrics;
}

void AddPlantRows(const std::string& dataFolder, RunMetrics& run, std::string& problem) {
  std::set<std::string> inRun;
  for (const ControllerMetrics& c : run.controllers) inRun.insert(c.name);
  try {
    plant::Inventory inventory(dataFolder);
    inventory.EachRow({}, [&](const plant::ControllerRow& row) {
      if (inRun.count(row.name) != 0) return;
      ControllerMetrics c;
      c.name = row.name;
      c.inRun = false;
      if (const auto outcome = JobOutcomeNamed(row.lastResult)) c.outcome = MetricOutcome(*outcome);
      // Never backed up: 0, unless the file being replaced knows a backup the inventory does not.
      c.lastBackupUtc = row.lastBackup;
      run.controllers.push_back(std::move(c));
    });
  } catch (const std::exception& error) {
    problem = "the metrics leave out the controllers of the plant inventory " +
              plant::PlantDatabasePath(dataFolder) + " that this job did not reach: " + error.what();
  }
}

bool WriteRunMetrics(const std::string& path, const RunMetrics& run, std::string& error) {
  try {
    WriteMetricsFile(path, run);
    return true;
  } catch (const std::exception& failure) {
    error = failure.what();
    return false;
  }
}

}  // namespace corvane
