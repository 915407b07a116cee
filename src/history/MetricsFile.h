#pragma once
// The monitoring file of a run, for node_exporter's textfile collector (Prometheus text format):
// per controller the time of its last successful backup, whether that backup changed the history,
// when each kind of content (program, card, data) last changed, the last job's outcome and
// duration; and the run's totals. Written whole under a temporary name
// and renamed into place, so the collector never reads half a file.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct ControllerMetrics {
  std::string name;                      // the "controller" label: the fleet's name or address:port
  std::string outcome;                   // "succeeded", "differs", "failed", "canceled", "skipped"
  double durationSeconds = 0;            // the last job's
  std::optional<int64_t> lastBackupUtc;  // this run's successful backup; nothing: none in this run
  std::optional<bool> changed;           // that backup changed the controller's history
  std::size_t warnings = 0;              // the warnings the last job reported (a history it could not write)
  // False for a controller of the plant that this run left out: its series stay (an alert on a
  // missing backup needs them), the run's totals leave it out.
  bool inRun = true;
  std::string site = {};  // the "site" label: the history's branch prefix of the plant
  // When a version last changed each kind ("program", "card", "data"); a kind this run did not
  // change keeps the time the file being replaced has for it.
  std::map<std::string, int64_t> lastChangeUtc = {};
};

struct RunMetrics {
  int64_t finishedUtc = 0;
  double durationSeconds = 0;
  std::vector<ControllerMetrics> controllers;
};

// The outcomes a job may end with, each a series of corvane_job_outcome.
inline constexpr const char* kMetricOutcomes[] = {"succeeded", "differs", "failed", "canceled", "skipped"};

// The file's text. `previousText` is the file being replaced: a controller without a successful
// backup in this run keeps the last backup time (and its changed flag) it had there, and every
// controller the change times of the kinds this run did not change.
std::string MetricsText(const RunMetrics& run, const std::string& previousText = {});

// Writes `path` atomically (a new temporary file beside it, made without following a link, flushed
// to disk, renamed), carrying over the last backup times of the file it replaces, which is read a
// line at a time for this run's controllers only. Throws KeloError with what failed.
void WriteMetricsFile(const std::string& path, const RunMetrics& run);

}  // namespace corvane
