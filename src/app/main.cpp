// corvane: the service tool's one executable. Without arguments it opens the desktop window; a
// command-line job runs from the window too, unless /CONSOLE asks for the console or no display is
// there, and then runs as a console job with an exit status. A fleet run (/FLEET) is always a
// console job. A build without the desktop window (CORVANE_DESKTOP OFF) runs every job on the
// console and says so when it is started without one.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/StartUp.h"
#include "jobs/CommandLine.h"
#include "jobs/ConsoleJob.h"
#include "jobs/ExitCodes.h"
#include "jobs/FleetRun.h"
#include "jobs/HelpText.h"
#include "jobs/VersionText.h"
#if CORVANE_DESKTOP
#include "app/desktop/DesktopMain.h"
#endif

namespace {

// The stored settings and the data folders for a job on the console; a settings file that cannot
// be read is told on standard error.
corvane::StartUpState ConsoleStartUp() {
  corvane::ConnectionFields fields;
  return corvane::StartUp(fields, [](const std::string& text, const std::string&) {
    std::fprintf(stderr, "corvane: %s\n", text.c_str());
  });
}

// Overwrites the arguments at these positions (from 0, after the program's name) in place.
void WipeArguments(int argc, char** argv, const std::vector<std::size_t>& positions) {
  for (const std::size_t position : positions)
    if (position + 1 < static_cast<std::size_t>(argc))
      for (char* c = argv[position + 1]; *c != '\0'; ++c) *c = '*';
}

int UsageError(const std::vector<std::string>& errors) {
  for (const auto& error : errors) std::fprintf(stderr, "corvane: %s\n", error.c_str());
  std::fputs("Run 'corvane /?' for the options.\n", stderr);
  return corvane::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvane;
  // Log lines show the date and time as the user's locale writes them.
  std::setlocale(LC_TIME, "");
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const char* fromEnvironment = std::getenv(kPasswordVariable);
  const char* routeFromEnvironment = std::getenv(kRoutePasswordVariable);
  const JobSettings job = ParseCommandLine(
      arguments, fromEnvironment ? std::optional<std::string>(fromEnvironment) : std::nullopt,
      routeFromEnvironment ? std::optional<std::string>(routeFromEnvironment) : std::nullopt);
  // The password stays in the job's memory only: the process's arguments, which any local user
  // can read in /proc, lose it as soon as it is read.
  WipeArguments(argc, argv, job.passwordArguments);

  if (job.versionRequested) {
    std::fputs(VersionText("corvane").c_str(), stdout);
    return kExitSuccess;
  }
  if (job.helpRequested) {
    std::fputs(HelpText().c_str(), stdout);
    return kExitSuccess;
  }
  if (!job.usageErrors.empty()) return UsageError(job.usageErrors);
  // Nothing of an ignored argument is echoed, only its position: it may be a password.
  for (const std::size_t position : job.ignoredArguments)
    std::fprintf(stderr, "corvane: argument %zu is not an option and is ignored\n", position);
  // A fleet run has no window of its own: it runs on the console with or without a display.
  if (job.fleetFile) {
    if (!job.valueErrors.empty()) return UsageError(job.valueErrors);
    return RunFleet(job, ConsoleStartUp());
  }
  if (fromEnvironment && *fromEnvironment && job.access.credentials.user.empty())
    std::fprintf(stderr, "corvane: %s is set but not used: a password needs the user name (/USERNAME NAME)\n",
                 kPasswordVariable);
#if CORVANE_DESKTOP
  if (!job.console && DisplayAvailable()) return RunDesktop(job, !arguments.empty(), argc, argv);
  if (arguments.empty()) {
    std::fputs("corvane: no display for the desktop window. Run 'corvane /?' for the console options.\n",
               stderr);
    return kExitUsage;
  }
#else
  // This build has no window: every job runs on the console, with or without /CONSOLE.
  if (arguments.empty()) {
    std::fputs(
        "corvane: this build has no desktop window (console jobs and fleet runs only). Run 'corvane /?' "
        "for the console options.\n",
        stderr);
    return kExitUsage;
  }
#endif
  if (!job.valueErrors.empty()) return UsageError(job.valueErrors);
  if (!job.ActionRequested()) {
    std::fprintf(stderr, "corvane: a console job needs an action (%s) or /FLEET FILE\n",
                 ActionOptionsText().c_str());
    std::fputs("Run 'corvane /?' for the options.\n", stderr);
    return kExitUsage;
  }
  JobSettings console = job;
  KeepQueriesForTerminal(console);
  return RunConsoleJob(std::move(console), ConsoleStartUp());
}
