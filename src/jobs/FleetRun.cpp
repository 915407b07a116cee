/*
 * Runs a fleet job on the console. RunFleet and RunFleetText differ only in how the job is read:
 * each passes a reader to RunReadJob, which does the rest in a fixed order. It settles the port
 * and time-out defaults, reads the job, and checks /NOBACKUP and any approved plan against the job
 * file. It then resolves /RESUME and makes the run folder with its run.json, and, for an approved
 * plan, looks at every controller read-only. Only then does FleetExecution run the action under an
 * interrupt watch, print the summary through Finish and, for /PLAN with /OUT, write the plan;
 * every refusal before that returns at once.
 */
#include "jobs/FleetRun.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "jobs/CommandLine.h"
#include "jobs/ConnectionFields.h"
#include "jobs/ConsoleInterrupt.h"
#include "jobs/ExitCodes.h"
#include "jobs/FleetApproval.h"
#include "jobs/FleetBoard.h"
#include "jobs/FleetExecution.h"
#include "jobs/FleetRecord.h"
#include "jobs/FleetRunOrigin.h"
#include "jobs/SecretMemory.h"
#include "operations/PrintableText.h"

namespace corvane {
namespace {

// Quotes the message through PrintableText, adds the pointer to the help and gives kExitUsage for
// the caller to return.
int UsageError(const std::string& text) {
  // A job file's mistakes quote its names, which may hold anything.
  std::fprintf(stderr, "corvane: %s\n", PrintableText(text).c_str());
  std::fputs("Run 'corvane /?' for the options; the job file's format is in corvane(1).\n", stderr);
  return kExitUsage;
}

// Reads the job (from its file or its text) with the defaults and the routing password it takes.
using JobReader = std::function<bool(const FleetDefaults&, FleetJob&, std::string&, const std::string&)>;

int RunReadJob(const JobSettings& commandLine, const StartUpState& startUp, const std::string& origin,
               const JobReader& read) {
  // The start-up texts are set first and the command line's over them when given, so /PORT and
  // /TIMEOUT win; the result becomes the job's defaults.
  ConnectionFields fields;
  fields.SetPortText(startUp.portText);
  fields.SetTimeoutText(startUp.timeoutText);
  if (commandLine.portText) fields.SetPortText(*commandLine.portText);
  if (commandLine.timeoutText) fields.SetTimeoutText(*commandLine.timeoutText);

  FleetJob job;
  std::string error;
  // An unset variable is passed on as an empty route password.
  const char* routePassword = std::getenv(kRoutePasswordVariable);
  const bool refused = !read(FleetDefaults{fields.Port(), fields.TimeoutMs()}, job, error,
                             routePassword != nullptr ? routePassword : "");
  // The secrets of whatever controllers the reader filled in are handed to the hold before the
  // refusal is reported, so a job refused partway through still has its passwords registered for
  // wiping.
  bool holding = false;
  for (const auto& c : job.controllers)
    holding = holding || !c.password.empty() || !c.channel.routePassword.empty();
  SecretHold secret(holding);
  for (auto& c : job.controllers) {
    secret.WipeAtEnd(c.password);
    secret.WipeAtEnd(c.channel.routePassword);
  }
  if (refused) return UsageError(error);
  // /NOBACKUP is refused when a failed verify is to restore, since the restore needs the backup it
  // drops; otherwise it only turns off backupFirst.
  if (commandLine.noBackup) {
    if (job.onVerifyFailure == VerifyFailure::Restore)
      return UsageError(
          "/NOBACKUP leaves out the pre-load backup that \"onVerifyFailure\": \"restore\" loads back");
    job.backupFirst = false;
  }
  // An approved plan must still hold for the job file and its projects before anything is sent.
  ApprovedPlan approved;
  if (commandLine.approvedPlan) {
    if (!ReadApprovedPlan(*commandLine.approvedPlan, approved, error)) {
      std::fprintf(stderr, "corvane: %s; nothing was sent to any controller\n", PrintableText(error).c_str());
      return kExitDataError;
    }
    // The approver comes from the command line, empty when none is given, and goes into the
    // records through RecordJson.
    approved.approver = commandLine.approver.value_or("");
    // This first check compares the job file and its projects only; the controllers themselves are
    // compared later, once the run folder exists.
    if (const std::string difference = PlanDifferenceHere(approved, *commandLine.fleetFile, job);
        !difference.empty()) {
      std::fprintf(stderr,
                   "corvane: the approved plan %s no longer holds: %s; nothing was sent to any controller\n",
                   PrintableText(approved.path).c_str(), PrintableText(difference).c_str());
      return kExitDataError;
    }
  }
  // RunFleetText clears resumeResults, so only a run of a fleet file can reach this with a resume
  // value.
  std::optional<std::string> resume = commandLine.resumeResults;
  // With "last" the newest non-plan run of the same job file, by JobFileKey, replaces the value;
  // having none is a usage error.
  if (resume && IsResumeLast(*resume)) {
    resume = NewestRunResults(startUp.dataFolder, origin);
    if (!resume)
      return UsageError("/RESUME last: no former run of " + JobFileKey(origin) + " in " + startUp.dataFolder +
                        "Fleet/ to resume");
    std::fprintf(stderr, "corvane: resuming the run of %s\n", resume->c_str());
  }
  std::map<std::string, nlohmann::json> done;
  // `done` maps "address:port" to the former line of each controller that finished this same
  // action; SkipDone takes it further down.
  if (resume && !ReadDoneControllers(*resume, job.action, done, error)) return UsageError(error);
  // The reader already dropped the duplicates; they are only reported here, and the summary counts
  // them as skipped.
  for (const auto& d : job.duplicates)
    std::fprintf(stderr, "corvane: %s lists the controller %s of %s once more; it runs once\n",
                 PrintableText(d.name).c_str(), d.key.c_str(), PrintableText(d.sameAs).c_str());

  std::string runFolder;
  // Failing to make the folder ends the run before any controller is touched, with
  // kExitOperationFailed.
  if (!MakeFleetRunFolder(startUp.dataFolder, runFolder, error)) {
    std::fprintf(stderr, "corvane: %s; no controller was touched\n", error.c_str());
    return kExitOperationFailed;
  }
  // A run.json that cannot be written only costs a later /RESUME last; the run goes on.
  if (!WriteRunOrigin(runFolder, origin, commandLine.plan, static_cast<std::int64_t>(std::time(nullptr)),
                      error))
    std::fprintf(stderr, "corvane: %s; /RESUME last will not find this run\n", error.c_str());
  std::fprintf(stderr, "corvane: %s of %zu controllers, %d at a time; logs and results in %s\n",
               commandLine.plan ? "plan" : FleetActionName(job.action), job.controllers.size(),
               commandLine.parallel, runFolder.c_str());

  // One row per controller in job-file order; the approval look uses these rows first, then they
  // are moved into the real board.
  std::vector<FleetRow> rows;
  for (const auto& c : job.controllers) {
    FleetRow row;
    row.name = c.name;
    row.where = c.Key();
    rows.push_back(std::move(row));
  }
  if (commandLine.approvedPlan) {
    // The controllers are looked at, reading only, and must still be what the plan found.
    std::fprintf(stderr, "corvane: checking the %zu controllers against the approved plan %s\n",
                 job.controllers.size(), PrintableText(approved.path).c_str());
    // The look keeps its logs apart in approval/; a failure to create that folder is ignored here.
    const std::string lookFolder = runFolder + "approval/";
    std::error_code made;
    std::filesystem::create_directories(lookFolder, made);
    RunningRunners runners;
    // The board gets no stream and no terminal, and the cancel check always answers false, so this
    // read-only look runs to its end.
    FleetBoard quiet(nullptr, false, "", rows);
    const FleetRunShared look{job, commandLine, startUp, lookFolder, [] { return false; }, runners, {}};
    const std::string difference =
        PlanDifferenceThere(approved, job, LookAtControllers(look, commandLine.parallel, quiet));
    if (!difference.empty()) {
      std::fprintf(stderr, "corvane: the approved plan %s no longer holds: %s; no controller was changed\n",
                   PrintableText(approved.path).c_str(), PrintableText(difference).c_str());
      return kExitDataError;
    }
  }
  // The second argument tells the board whether standard error is a terminal.
  FleetBoard board(stderr, ::isatty(STDERR_FILENO) == 1, FleetTitle(job, commandLine), std::move(rows));
  FleetExecution fleet(commandLine, job, startUp, runFolder, board);
  if (commandLine.approvedPlan) fleet.SetApproval(approved.RecordJson());
  if (resume) fleet.SkipDone(done, *resume);
  {
    // The watch lives only while Run runs. One callback cancels the fleet; the other records the
    // signal, writes it to every controller's log and shows the text on the board.
    InterruptWatch watch([&fleet] { fleet.Cancel(); },
                         [&fleet, &board](const std::string& text, int signal) {
                           fleet.NoteStopSignal(signal);
                           fleet.LogAll(StopSignalLogLine(signal));
                           board.Message(text);
                         });
    fleet.Run();
  }
  // Finish prints the summary and gives the exit status returned below, unless writing the plan
  // fails.
  const int status = fleet.Finish(stdout, stderr);
  // A canceled plan writes no plan file.
  if (commandLine.plan && commandLine.planOut && !fleet.Canceled()) {
    // The plan names the job file by its absolute, lexically normal path.
    const std::string jobFile = std::filesystem::absolute(*commandLine.fleetFile).lexically_normal().string();
    if (!WriteFleetPlan(*commandLine.planOut, FleetPlanJson(jobFile, job, fleet.Outcomes()), error)) {
      std::fprintf(stderr, "corvane: %s\n", PrintableText(error).c_str());
      // A plan that cannot be written replaces the run's status with kExitCannotCreate.
      return kExitCannotCreate;
    }
    std::fprintf(stderr, "corvane: the plan for approval is in %s\n",
                 PrintableText(*commandLine.planOut).c_str());
  }
  return status;
}

}  // namespace

int RunFleet(const JobSettings& commandLine, const StartUpState& startUp) {
  // The job file's path is both what is read and the origin that run.json and /RESUME last go by.
  const std::string& path = *commandLine.fleetFile;
  return RunReadJob(
      commandLine, startUp, path,
      [&](const FleetDefaults& defaults, FleetJob& job, std::string& error, const std::string& route) {
        return ReadFleetJob(path, defaults, job, error, route, startUp.dataFolder);
      });
}

int RunFleetText(const JobSettings& commandLine, const StartUpState& startUp, const std::string& text,
                 const std::string& origin) {
  // A copy of the options with resumeResults cleared, so a text run never resumes, whatever the
  // command line held.
  JobSettings job = commandLine;
  job.resumeResults.reset();
  return RunReadJob(
      job, startUp, origin,
      [&](const FleetDefaults& defaults, FleetJob& fleet, std::string& error, const std::string& route) {
        return ParseFleetJob(text, origin, defaults, fleet, error, route, startUp.dataFolder);
      });
}

}  // namespace corvane
