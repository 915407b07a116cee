// The end of a fleet run: summary.csv for scripts and spreadsheets, and the summary text for a
// person (done, failed with the reason, skipped).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/CsvField.h"
#include "jobs/FleetJobFile.h"
#include "jobs/FleetOutcome.h"

namespace corvane {

struct FleetSummaryRow {
  const FleetController* controller;
  const FleetOutcome* outcome;
};

// One header line, then one line per controller in the job file's order:
// name,address,port,action,status,reason,archive,log,started,ended,changes (times in UTC, ISO 8601;
// changes: the kinds the history found changed, "program card data" as far as they did).
bool WriteSummaryCsv(const std::string& path, FleetAction action, const std::vector<FleetSummaryRow>& rows,
                     std::string& error);

// `notes` are the run's own lines (the history's push), shown after the controllers.
void PrintFleetSummary(std::FILE* out, const FleetJob& job, bool plan,
                       const std::vector<FleetSummaryRow>& rows, const std::string& runFolder,
                       const std::vector<std::string>& notes = {});

}  // namespace corvane
