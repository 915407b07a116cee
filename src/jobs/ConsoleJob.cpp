#include "jobs/ConsoleJob.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "jobs/BackupHistory.h"
#include "jobs/CommandLine.h"
#include "jobs/CommandLineRun.h"
#include "jobs/ConsoleInterrupt.h"
#include "jobs/ConsolePrompts.h"
#include "jobs/ConsoleSink.h"
#include "jobs/ExitCodes.h"
#include "jobs/JobMetrics.h"
#include "jobs/JobPlantRow.h"
#include "jobs/JobRecord.h"
#include "jobs/NotifySend.h"
#include "jobs/SecretMemory.h"
#include "operations/ComparisonRender.h"
#include "operations/PrintableText.h"

namespace corvane {

void KeepQueriesForTerminal(JobSettings& job) {
  if (job.access.interactive && ::isatty(STDIN_FILENO) != 1) {
    std::fputs("corvane: standard input is not a terminal, so the job asks nothing (as without /QUERIES)\n",
               stderr);
    job.access.interactive = false;
  }
}

namespace {

// " of CPU-K64 at 192.0.2.10:61682": the controller the job ended with, as far as it is known.
std::string EndedWith(const JobSettings& job, const JobResult& result, const DeviceModel& device, int port) {
  if (result.deviceFound)
    return " of " + device.CpuType() + " at " +
           (job.channel.Addressed() ? ControllerAddressName(device, port) : device.AddressText());
  if (!job.addresses.empty()) return " of " + job.addresses.back() + ":" + std::to_string(port);
  return "";
}

// Text of a log line without what the log file puts before it.
std::string LineText(const std::string& line) {
  const std::size_t mark = line.find(" >> ");
  return mark == std::string::npos ? line : line.substr(mark + 4);
}

// The ending's message with the cause the operation logged just before it ("An error has occurred!
// (THE PLC DID NOT RUN AFTER THE RESTART: IT HOLDS NO PROGRAM)"); a step that ended without an
// operation's ending (the search, a missing project) says its own.
std::string EndingText(const JobResult& result, const std::string& message,
                       const std::vector<std::string>& lines) {
  if (message.empty()) {
    for (auto step = result.steps.rbegin(); step != result.steps.rend(); ++step)
      if (step->step == result.step && !step->message.empty()) return step->message;
    return "failed";
  }
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (LineText(*line) != message) continue;
    if (++line == lines.rend()) break;
    const std::string cause = LineText(*line);
    if (cause.empty() || cause == kRuleLine || cause == kShortRuleLine || cause == kProcessFinished ||
        cause.rfind("*****", 0) == 0)
      break;
    return message + " (" + cause + ")";
  }
  return message;
}

}  // namespace

int RunConsoleJob(JobSettings job, const StartUpState& state) {
  KeepQueriesForTerminal(job);
  // A job that holds a password, or may be given one at the prompt, leaves no core file with it.
  SecretHold secret(!job.access.credentials.password.empty() || job.access.interactive ||
                    !job.channel.routePassword.empty());
  secret.WipeAtEnd(job.access.credentials.password);
  secret.WipeAtEnd(job.channel.routePassword);
  job.history = {state.historyFolder, state.historySite, "", state.dataVersions};
  ConnectionFields fields;
  fields.SetPortText(state.portText);
  fields.SetTimeoutText(state.timeoutText);

  ConsoleSink sink(
      stdout, stderr, ::isatty(STDERR_FILENO) == 1,
      ::isatty(STDOUT_FILENO) == 1 ? ConsoleLineStyle::TimeAndMessage : ConsoleLineStyle::AsLogged);
  OperationRunner runner(&sink);
  runner.SetDisplayPauses(false);
  ConsolePrompts prompts(stdin, stderr, job.access.interactive, [&sink] { sink.Flush(); });
  TSynZebLinkL3 com;
  OperationContext ctx(com, runner, prompts, fields);
  ctx.dataFolder = state.dataFolder;
  ctx.transferMode = state.transferMode;
  ctx.verifyAfterLoad = state.verifyAfterLoad;

  DeviceModel device;
  std::error_code ignored;
  CommandLineEnvironment env{ctx,
                             fields,
                             ProjectFolders{state.dataFolder, state.programFolder},
                             device,
                             [&sink](const std::string& text, const std::string&) {
                               sink.Flush();
                               std::fprintf(stderr, "%s\n", PrintableLines(text).c_str());
                             },
                             nullptr,
                             nullptr,
                             std::filesystem::current_path(ignored).string()};
  // The controller's row in the plant inventory, once it answered: its history branch, the device
  // known there.
  std::optional<JobPlantRow> row;
  env.deviceFound = [&](const DeviceModel& found, JobSettings& settings) {
    row = JobPlantRow::ByReach(state.dataFolder, ReachOf(job.addresses.empty() ? "" : job.addresses.back(),
                                                         fields.Port(), job.channel));
    if (!row->Problem().empty()) runner.AddLogLine(row->Problem());
    return RowFound(*row, found, settings, runner);
  };

  JobResult result;
  int stopSignal = 0;
  int stopCode = 0;
  const std::time_t started = ctx.now();
  {
    bool taken = false;
    InterruptWatch watch(
        [&runner, &taken] {
          if (!taken) taken = runner.OnProgressCancel();
        },
        [&runner, &sink](const std::string& text, int signal) {
          // In the log too, which outlives a terminal that may be gone.
          runner.AddLogLine(StopSignalLogLine(signal));
          sink.Flush();
          std::fprintf(stderr, "%s\n", text.c_str());
        });
    env.stopRequested = [&watch] { return watch.Interrupted(); };
    result = CommandLineRun(job, env);
    if (watch.Interrupted()) {
      result.outcome = JobOutcome::Canceled;
      stopSignal = watch.Signal();
      stopCode = watch.ExitCode();
    }
  }
  const std::string controllerName = result.deviceFound ? ControllerAddressName(device, fields.Port())
                                     : job.addresses.empty()
                                         ? std::string("(none)")
                                         : job.addresses.back() + ":" + std::to_string(fields.Port());
  nlohmann::json notifications;
  if (!state.notifyCommand.empty() && stopSignal == 0) {
    // The controller's past is read before this job's record goes in.
    const auto pasts = ReadControllerPasts(state.dataFolder + kJobRecordFile, fields.Port());
    const auto past = pasts.find(controllerName);
    NotifySetup setup;
    setup.command = state.notifyCommand;
    setup.historyFolder = state.historyFolder;
    const NotifySubject subject{controllerName, state.historySite, controllerName};
    std::vector<NotifyEvent> events =
        JobEvents(subject, result, past != pasts.end() ? past->second : ControllerPast{}, false,
                  runner.LastOutcomeMessage(), ctx.now());
    if (row && !row->OtherDeviceSeen().empty())
      events.push_back(
          IdentityEvent(subject, JobOutcomeName(result.outcome), row->OtherDeviceSeen(), ctx.now()));
    notifications =
        SendNotifications(setup, events, [&runner](const std::string& text) { runner.AddLogLine(text); });
  }
  const std::vector<std::string> logLines = runner.Lines();
  // A console job always ends; its log goes to LOGFILE.TXT as when the window closes.
  runner.CloseSession();
  sink.Flush();
  const int code = stopSignal != 0 ? stopCode : JobExitCode(result);
  std::string recordError;
  nlohmann::json record = JobRecordJson(job, result, device, code, started, ctx.now());
  if (stopSignal != 0) record["signal"] = StopSignalName(stopSignal);
  if (!notifications.empty()) record["notifications"] = notifications;
  record[kRecordLogLines] = RecordLogLines(logLines);
  const std::time_t ended = ctx.now();
  if (!AppendJsonLine(state.dataFolder + kJobRecordFile, record, recordError))
    std::fprintf(stderr, "corvane: the job record was not written: %s\n", recordError.c_str());
  // The row's state goes with the record: a job the record could not keep is not indexed either.
  else if (row && row->Found())
    if (const std::string problem =
            row->Record(MakeJobEntry("console", result, device, code, started, ended));
        !problem.empty())
      std::fprintf(stderr, "corvane: %s\n", problem.c_str());
  if (job.metricsFile) {
    const std::string name = row && row->Found()  ? row->Row().name
                             : result.deviceFound ? ControllerAddressName(device, fields.Port())
                             : job.addresses.empty()
                                 ? std::string("(none)")
                                 : job.addresses.back() + ":" + std::to_string(fields.Port());
    std::string metricsError;
    RunMetrics run{static_cast<int64_t>(ended),
                   static_cast<double>(ended - started),
                   {JobMetrics(name, result, started, ended, state.historySite)}};
    AddPlantRows(state.dataFolder, run, metricsError);
    if (!metricsError.empty()) std::fprintf(stderr, "corvane: %s\n", metricsError.c_str());
    metricsError.clear();
    if (!WriteRunMetrics(*job.metricsFile, run, metricsError))
      std::fprintf(stderr, "corvane: the metrics file was not written: %s\n", metricsError.c_str());
  }
  // The history's remote gets the new version (and whatever an earlier push could not send).
  if (!state.historyRemote.empty() && result.history && result.history->error.empty()) {
    bool pushed = true;
    for (const auto& line : PushHistory(state.historyFolder, state.historyRemote, pushed))
      std::fprintf(pushed ? stdout : stderr, "%s%s\n", pushed ? ">> " : "corvane: ", line.c_str());
  }
  if (result.outcome == JobOutcome::Differs && result.comparison)
    std::fprintf(stderr, "corvane: the controller differs from the project (%s; exit status %d)\n",
                 PrintableText(VerdictLine(*result.comparison)).c_str(), code);
  else if (code != kExitSuccess && !result.step.empty())
    std::fprintf(stderr, "corvane: the job ended at the %s%s: %s (exit status %d)\n", result.step.c_str(),
                 PrintableText(EndedWith(job, result, device, fields.Port())).c_str(),
                 PrintableText(EndingText(result, runner.LastOutcomeMessage(), logLines)).c_str(), code);
  if (code == kExitAccess)
    std::fprintf(stderr, "corvane: give the credentials with /USERNAME NAME and the password in %s\n",
                 kPasswordVariable);
  // Last, whatever the exit status: a halted controller is what the person at the console must act on.
  if (const std::string left = ControllerLeftSentence(result.controllerLeft, result.restartSkipped);
      !left.empty())
    std::fprintf(stderr, "corvane: %s\n", left.c_str());
  return code;
}

}  // namespace corvane
