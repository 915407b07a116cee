/*
 * Writes the end of a fleet run twice from the same rows, each pairing a controller with its
 * outcome in job-file order. WriteSummaryCsv writes a file with one CSV line per controller.
 * PrintFleetSummary writes text: a count line, one line per controller and indented lines for its
 * history and for the state it was left in. Duplicate controllers of the job have no row; the text
 * lists them after the rows and counts them as skipped.
 */
#include "jobs/FleetSummary.h"

#include <cerrno>
#include <cstring>

#include "jobs/JobSteps.h"
#include "operations/PrintableText.h"

namespace corvane {
namespace {

std::size_t Count(const std::vector<FleetSummaryRow>& rows, FleetStatus status) {
  std::size_t n = 0;
  // The comparison adds 1 or 0 for each row.
  for (const auto& row : rows) n += row.outcome->status == status;
  return n;
}

// The kinds of change the backup brought to the history, "program card" (empty: none, or no history).
std::string ChangesField(const FleetOutcome& o) {
  std::string kinds;
  // A failed history gives an empty field, as does a backup without history; the kinds are joined
  // by single spaces.
  if (o.job.history && o.job.history->error.empty())
    for (const std::string& kind : o.job.history->changeKinds) kinds += (kinds.empty() ? "" : " ") + kind;
  return kinds;
}

}  // namespace

bool WriteSummaryCsv(const std::string& path, FleetAction action, const std::vector<FleetSummaryRow>& rows,
                     std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  std::fputs("name,address,port,action,status,reason,archive,log,started,ended,changes\n", file);
  for (const auto& row : rows) {
    const FleetController& c = *row.controller;
    const FleetOutcome& o = *row.outcome;
    // Name, reason, archive and log go through CsvField; the other fields are written as they are.
    const std::string fields[] = {CsvField(c.name),
                                  c.address,
                                  std::to_string(c.port),
                                  FleetActionName(action),
                                  FleetStatusName(o.status),
                                  CsvField(o.reason),
                                  CsvField(o.archive),
                                  CsvField(o.log),
                                  UtcTimeText(o.started),
                                  UtcTimeText(o.ended),
                                  ChangesField(o)};
    std::string line;
    for (const auto& field : fields) line += (line.empty() ? "" : ",") + field;
    std::fputs((line + "\n").c_str(), file);
  }
  // The error flag is read before fclose, and a failing close also fails the write, since fclose
  // flushes what is still buffered.
  const bool written = std::ferror(file) == 0;
  if (std::fclose(file) != 0 || !written) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

void PrintFleetSummary(std::FILE* out, const FleetJob& job, bool plan,
                       const std::vector<FleetSummaryRow>& rows, const std::string& runFolder,
                       const std::vector<std::string>& notes) {
  // Only a comparison can find a difference.
  const std::string differ = job.action == FindStep(kStepCompare) && !plan
                                 ? ", differ " + std::to_string(Count(rows, FleetStatus::Differs))
                                 : std::string();
  // Skipped adds the job's duplicates to the skipped rows: 3 skipped rows and 1 duplicate show 4;
  // a plan says "ready" where a run says "done".
  std::fprintf(out, "%s of %zu controller%s: %s %zu%s, failed %zu, skipped %zu, canceled %zu\n",
               plan ? "Plan" : "Fleet run", rows.size(), rows.size() == 1 ? "" : "s", plan ? "ready" : "done",
               Count(rows, FleetStatus::Succeeded), differ.c_str(), Count(rows, FleetStatus::Failed),
               Count(rows, FleetStatus::Skipped) + job.duplicates.size(), Count(rows, FleetStatus::Canceled));
  for (const auto& row : rows) {
    const FleetController& c = *row.controller;
    const FleetOutcome& o = *row.outcome;
    std::string text;
    switch (o.status) {
      case FleetStatus::Succeeded:
        // A plan shows what it would do; a real success shows its archive when it made one.
        text = plan ? "ready: " + o.plan : o.archive.empty() ? "done" : "done: " + o.archive;
        break;
      case FleetStatus::Failed:
        text = "FAILED: " + o.reason;
        break;
      case FleetStatus::Canceled:
        text = "canceled: " + o.reason;
        break;
      case FleetStatus::Skipped:
        // A controller the failure budget kept from starting says so in its reason.
        text = o.budgetSkipped ? o.reason : "skipped: " + o.reason;
        break;
      case FleetStatus::Differs:
        text = "DIFFERS: " + o.reason;
        break;
    }
    std::fprintf(out, "  %-20s %-21s %s\n", PrintableText(c.name).c_str(), c.Key().c_str(),
                 PrintableText(text).c_str());
    // An extra indented line under the controller tells what the history made of the backup, or
    // its error.
    if (const auto& history = o.job.history) {
      const std::string said = history->error.empty()
                                   ? "history: " + history->changedSinceLast
                                   : "history FAILED (the backup stands): " + history->error;
      std::fprintf(out, "  %-20s %-21s %s\n", "", "", PrintableText(said).c_str());
    }
    // After a restore the controller is as the restore left it.
    const JobResult& last = o.restore ? o.restore->job : o.job;
    // An empty sentence prints no line.
    if (const std::string left = ControllerLeftSentence(last.controllerLeft, last.restartSkipped);
        !left.empty())
      std::fprintf(out, "  %-20s %-21s %s\n", "", "", left.c_str());
  }
  for (const auto& d : job.duplicates)
    std::fprintf(out, "  %-20s %-21s skipped: the same controller as %s\n", PrintableText(d.name).c_str(),
                 d.key.c_str(), PrintableText(d.sameAs).c_str());
  for (const auto& note : notes) std::fprintf(out, "%s\n", PrintableText(note).c_str());
  // runFolder ends with its separator, so the file names are appended straight to it.
  std::fprintf(out, "Results: %sresults.jsonl, %ssummary.csv\n", PrintableText(runFolder).c_str(),
               PrintableText(runFolder).c_str());
  std::fflush(out);
}

}  // namespace corvane
