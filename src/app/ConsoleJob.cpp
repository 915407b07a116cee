#include "app/ConsoleJob.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/CommandLineRun.h"
#include "app/ConsolePrompts.h"
#include "app/ConsoleSink.h"
#include "app/DataFolders.h"
#include "app/JobRecord.h"
#include "app/ExitCodes.h"
#include "app/StartUp.h"
#include "operations/ComparisonRender.h"

namespace corvane {
namespace {

std::atomic<int> interrupts{0};

void OnInterrupt(int) { interrupts.fetch_add(1); }

// Ctrl+C: the first asks the running operation to stop where it can, the second ends the program.
class InterruptWatch {
 public:
  explicit InterruptWatch(OperationRunner& runner) : runner_(runner) {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_);
    thread_ = std::thread([this] { Watch(); });
  }
  ~InterruptWatch() {
    done_ = true;
    thread_.join();
    sigaction(SIGINT, &previous_, nullptr);
  }
  bool Interrupted() const { return interrupts.load() > 0; }

 private:
  void Watch() {
    bool announced = false;
    bool taken = false;
    while (!done_) {
      const int count = interrupts.load();
      if (count >= 2) {
        static const char text[] =
            "\ncorvane: stopped at once; the controller may be left halted. The log of this run is not saved.\n";
        (void)!::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(kExitCanceled);
      }
      if (count == 1) {
        if (!announced) {
          std::fputs("\ncorvane: canceling at the next point that allows it (Ctrl+C again quits at once, which may "
                     "leave the controller halted)\n",
                     stderr);
          announced = true;
        }
        // Halting, flashing and the like cannot be stopped; the request waits for a state that can.
        if (!taken) taken = runner_.OnProgressCancel();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  OperationRunner& runner_;
  struct sigaction previous_ {};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

int ExitCodeFor(const JobResult& result) {
  switch (result.outcome) {
    case JobOutcome::NothingRequested:
    case JobOutcome::Succeeded: return kExitSuccess;
    case JobOutcome::Differs: return kExitDiffers;
    case JobOutcome::NoDevice: return kExitUsage;
    case JobOutcome::DeviceNotFound: return kExitDeviceNotFound;
    case JobOutcome::AccessRefused: return kExitAccess;
    case JobOutcome::Canceled: return kExitCanceled;
    case JobOutcome::Failed: return kExitOperationFailed;
  }
  return kExitOperationFailed;
}

}  // namespace

int RunConsoleJob(JobSettings job) {
  const bool terminalIn = ::isatty(STDIN_FILENO) == 1;
  if (job.interactive && !terminalIn) {
    std::fputs("corvane: standard input is not a terminal, so the job asks nothing (as without /QUERIES)\n", stderr);
    job.interactive = false;
  }
  SetApplicationIdentity();
  ConnectionFields fields;
  const StartUpState state =
      StartUp(fields, [](const std::string& text, const std::string&) { std::fprintf(stderr, "corvane: %s\n", text.c_str()); });

  ConsoleSink sink(stdout, stderr, ::isatty(STDERR_FILENO) == 1);
  OperationRunner runner(&sink);
  ConsolePrompts prompts(stdin, stderr, job.interactive, [&sink] { sink.Flush(); });
  TSynZebLinkL3 com;
  OperationContext ctx(com, runner, prompts, fields);
  ctx.dataFolder = state.dataFolder;
  ctx.transferMode = state.transferMode;
  ctx.verifyAfterLoad = state.verifyAfterLoad;

  ProjectListModel projects;
  DeviceModel device;
  std::error_code ignored;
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
    InterruptWatch watch(runner);
    env.stopRequested = [&watch] { return watch.Interrupted(); };
    result = CommandLineRun(job, env);
    if (watch.Interrupted()) result.outcome = JobOutcome::Canceled;
  }
  // A console job always ends; its log goes to LOGFILE.TXT as when the window closes.
  runner.CloseSession();
  sink.Flush();
  const int code = ExitCodeFor(result);
  std::string recordError;
  if (!AppendJsonLine(state.dataFolder + kJobRecordFile,
                      JobRecordJson(job, result, device, code, started, ctx.now()), recordError))
    std::fprintf(stderr, "corvane: the job record was not written: %s\n", recordError.c_str());
  if (result.outcome == JobOutcome::Differs && result.comparison)
    std::fprintf(stderr, "corvane: the controller differs from the project (%s; exit status %d)\n",
                 VerdictLine(*result.comparison).c_str(), code);
  else if (code != kExitSuccess && !result.step.empty())
    std::fprintf(stderr, "corvane: the job ended at the %s: %s (exit status %d)\n", result.step.c_str(),
                 runner.LastOutcomeMessage().empty() ? "failed" : runner.LastOutcomeMessage().c_str(), code);
  return code;
}

}  // namespace corvane
