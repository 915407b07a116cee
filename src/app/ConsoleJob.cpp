/*
 * Runs one command-line job with no window, using the same start-up steps, settings and data
 * folder as the desktop. Log lines go to standard output through a console sink, and questions and
 * messages go to standard error. A Ctrl+C watcher is wired to the runner's cancel, so an interrupt
 * acts like the Cancel button. After the job, the session log is closed, a JSON record is appended
 * to the job record file in the data folder, and a closing explanation is printed before the exit
 * status is returned.
 */
#include "app/ConsoleJob.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "app/CommandLineRun.h"
#include "app/ConsoleInterrupt.h"
#include "app/ConsolePrompts.h"
#include "app/ConsoleSink.h"
#include "app/DataFolders.h"
#include "app/JobRecord.h"
#include "app/ExitCodes.h"
#include "app/StartUp.h"
#include "operations/ComparisonRender.h"

namespace corvane {

int RunConsoleJob(JobSettings job) {
  // Questions can only be answered from a terminal. With redirected input, the job is switched to
  // ask nothing and says so, rather than waiting on input that will never answer.
  const bool terminalIn = ::isatty(STDIN_FILENO) == 1;
  if (job.interactive && !terminalIn) {
    std::fputs("corvane: standard input is not a terminal, so the job asks nothing (as without /QUERIES)\n", stderr);
    job.interactive = false;
  }
  SetApplicationIdentity();
  ConnectionFields fields;
  // Start-up read and write errors are printed as one "corvane:" line on standard error; the
  // caption is dropped.
  const StartUpState state =
      StartUp(fields, [](const std::string& text, const std::string&) { std::fprintf(stderr, "corvane: %s\n", text.c_str()); });

  ConsoleSink sink(stdout, stderr, ::isatty(STDERR_FILENO) == 1);
  OperationRunner runner(&sink);
  runner.SetDisplayPauses(false);
  // The prompts get a callback that flushes the sink, so buffered log output can be written out
  // ahead of a question on standard error.
  ConsolePrompts prompts(stdin, stderr, job.interactive, [&sink] { sink.Flush(); });
  TSynZebLinkL3 com;
  OperationContext ctx(com, runner, prompts, fields);
  ctx.dataFolder = state.dataFolder;
  ctx.transferMode = state.transferMode;
  ctx.verifyAfterLoad = state.verifyAfterLoad;

  ProjectListModel projects;
  DeviceModel device;
  std::error_code ignored;
  // Messages flush the sink before printing, so they follow the log lines already produced. The
  // working folder comes from current_path with the error ignored, which gives an empty text if it
  // cannot be read.
  CommandLineEnvironment env{ctx,
                             fields,
                             projects,
                             ProjectFolders{state.dataFolder, state.programFolder},
                             device,
                             [&sink](const std::string& text, const std::string&) {
                               sink.Flush();
                               std::fprintf(stderr, "%s\n", text.c_str());
                             },
                             nullptr,
                             nullptr,
                             std::filesystem::current_path(ignored).string()};

  JobResult result;
  const std::time_t started = ctx.now();
  {
    // Once OnProgressCancel has reported true, further interrupts do not call it again. If it
    // reported false, the next interrupt tries once more.
    bool taken = false;
    InterruptWatch watch([&runner, &taken] {
      if (!taken) taken = runner.OnProgressCancel();
    });
    // Lets the run poll for Ctrl+C between its own steps.
    env.stopRequested = [&watch] { return watch.Interrupted(); };
    result = CommandLineRun(job, env);
    // An interrupt at any time marks the job Canceled, whatever outcome CommandLineRun returned.
    // The block then ends, so the watcher is gone before the log is closed.
    if (watch.Interrupted()) result.outcome = JobOutcome::Canceled;
  }
  // A console job always ends; its log goes to LOGFILE.TXT as when the window closes.
  runner.CloseSession();
  sink.Flush();
  // The exit code is taken after the Canceled override, so it reflects an interrupt.
  const int code = JobExitCode(result);
  std::string recordError;
  // A record that cannot be appended is only reported; it leaves the exit status as it is.
  if (!AppendJsonLine(state.dataFolder + kJobRecordFile,
                      JobRecordJson(job, result, device, code, started, ctx.now()), recordError))
    std::fprintf(stderr, "corvane: the job record was not written: %s\n", recordError.c_str());
  // A difference from the project prints the comparison's verdict. Any other failure that names a
  // step prints that step with the runner's last message, or "failed" when there is none.
  if (result.outcome == JobOutcome::Differs && result.comparison)
    std::fprintf(stderr, "corvane: the controller differs from the project (%s; exit status %d)\n",
                 VerdictLine(*result.comparison).c_str(), code);
  else if (code != kExitSuccess && !result.step.empty())
    std::fprintf(stderr, "corvane: the job ended at the %s: %s (exit status %d)\n", result.step.c_str(),
                 runner.LastOutcomeMessage().empty() ? "failed" : runner.LastOutcomeMessage().c_str(), code);
  return code;
}

}  // namespace corvane
