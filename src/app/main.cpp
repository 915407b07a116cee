// corvane: the service tool's one executable. Without arguments it opens the desktop window; a
// command-line job runs from the window too, unless /CONSOLE asks for the console or no display is
// there, and then runs as a console job with an exit status. A fleet run (/FLEET) is always a
// console job.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/ConsoleJob.h"
#include "app/ExitCodes.h"
#include "app/FleetRun.h"
#include "app/HelpText.h"
#include "app/desktop/DesktopMain.h"

int main(int argc, char** argv) {
  using namespace corvane;
  // Log lines show the date and time as the user's locale writes them.
  std::setlocale(LC_TIME, "");
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const char* fromEnvironment = std::getenv(kPasswordVariable);
  const JobSettings job = ParseCommandLine(
      arguments, fromEnvironment ? std::optional<std::string>(fromEnvironment) : std::nullopt);

  if (job.helpRequested) {
    std::fputs(HelpText().c_str(), stdout);
    return kExitSuccess;
  }
  if (!job.usageErrors.empty()) {
    for (const auto& error : job.usageErrors) std::fprintf(stderr, "corvane: %s\n", error.c_str());
    std::fputs("Run 'corvane /?' for the options.\n", stderr);
    return kExitUsage;
  }
  // Nothing of the command line is echoed here: an ignored argument may be a password.
  // A fleet run has no window of its own: it runs on the console with or without a display.
  if (job.fleetFile) return RunFleet(job);
  if (!job.console && DisplayAvailable()) return RunDesktop(job, !arguments.empty(), argc, argv);
  if (arguments.empty()) {
    std::fputs("corvane: no display for the desktop window. Run 'corvane /?' for the console options.\n", stderr);
    return kExitUsage;
  }
  return RunConsoleJob(job);
}
