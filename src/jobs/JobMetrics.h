// A job's or a fleet run's monitoring file: what each controller's job did, in the terms of the
// Prometheus textfile the history library writes.
#pragma once

#include <ctime>
#include <string>

#include "history/MetricsFile.h"
#include "jobs/JobResult.h"

namespace corvane {

// "succeeded", "differs", "failed" or "canceled" for how a job ended.
const char* MetricOutcome(JobOutcome outcome);

// One controller's line: its job's outcome and duration; the backup's time when the job wrote an
// archive, whether that changed the history (when the history recorded it) and, for a new version
// after the first, the kinds it changed. `site` is the history's branch prefix of the plant.
ControllerMetrics JobMetrics(const std::string& name, const JobResult& job, std::time_t started,
                             std::time_t ended, const std::string& site = {});

// Adds every active controller of the data folder's plant inventory that the run has no line for
// (by name), with the last backup and the last result its row holds: a controller never backed
// up shows 0, one left out of this run keeps its series. `problem` says why the inventory could
// not be read (the run's own lines stand).
void AddPlantRows(const std::string& dataFolder, RunMetrics& run, std::string& problem);

// Writes the file; false with `error` when it could not.
bool WriteRunMetrics(const std::string& path, const RunMetrics& run, std::string& error);

}  // namespace corvane
