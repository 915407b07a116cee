/*
 * Builds the help text and the list of action options from the step table, JobSteps. A step added
 * there shows up in the summary sentence, the options, the fleet action list and ActionOptionsText
 * without editing the fixed text here. HelpText glues the fixed sections around the generated
 * parts in this order: usage, the wrapped summary sentence, the text before the step options, and
 * each step's help. Then come the options up to /RESUME, the wrapped fleet actions, the remaining
 * options and environment, and one line per entry of kExitCodeMeanings.
 */
#include "jobs/HelpText.h"

#include <cstdio>
#include <vector>

#include "jobs/ExitCodes.h"
#include "jobs/JobSteps.h"

namespace corvane {
namespace {

// The steps' parts of the text come from their table (JobSteps.h); the rest is written here.
constexpr int kWidth = 90;
// Twenty-five spaces, the column where the fixed text's option descriptions begin, so wrapped
// continuation lines line up with them.
constexpr const char* kOptionIndent = "                         ";

constexpr const char* kUsage = "Usage: corvane [OPTION...]\n\n";

// Ends with the /IP line, so each step's own help lines follow it under "Controller and actions".
constexpr const char* kBeforeSteps =
    "\n"
    "Option names may be written in any letter case. An option's value is the next argument; it\n"
    "must not be empty or begin with \"/\" (except for /EXCLUDE), else the option does nothing.\n"
    "A job without a window refuses a value its option cannot take (/RESTART cold). Unknown\n"
    "arguments are ignored with a warning, but one beginning with \"--\" is an error. When an\n"
    "option repeats, the last one counts; every /IP is searched.\n"
    "\n"
    "Controller and actions:\n"
    "  /IP ADDRESS            the controller's IPv4 address (or a host name)\n";

// Ends in the middle of the /RESUME description; HelpText continues that sentence with the wrapped
// list of fleet actions.
constexpr const char* kAfterSteps =
    "  /USERNAME NAME         user name for a password-protected controller\n"
    "  /PASSWORD PASSWORD     its password; other local users can read it in the process list,\n"
    "                         so prefer the environment variable CORVANE_PASSWORD\n"
    "\n"
    "Settings:\n"
    "  /PORT N                UDP port of the controllers (default 61682; not a number: 61682)\n"
    "  /TIMEOUT MS            time-out of one request in milliseconds (default 500)\n"
    "  /EXCLUDE MASKS         memory-card files the backup leaves out, masks separated by \";\"\n"
    "                         (\"*\" and \"?\" as wildcards); this value may begin with \"/\"\n"
    "  /TRANSFER AUTO|FAST|SLOW  how memory-card files move: FAST over five connections, SLOW\n"
    "                         over one, AUTO chooses per controller (default: the desktop's\n"
    "                         choice, SLOW unless changed)\n"
    "  /VERIFY, /NOVERIFY     after a load, read back what was written and compare it byte for\n"
    "                         byte (a difference fails the job and leaves the controller halted),\n"
    "                         or skip that, which the log then says (default: the stored choice,\n"
    "                         on unless changed)\n"
    "\n"
    "Channel (how the job reaches the controller; default UDP):\n"
    "  /CHANNEL UDP|TCP|SERIAL|USB|ROUTE  UDP and TCP reach the controller at its /IP address\n"
    "                         (found by the address search, which stays on UDP); SERIAL, USB and\n"
    "                         ROUTE reach the one controller on their line, which takes no /IP.\n"
    "                         A line carries one connection, so FAST moves files over one there\n"
    "  /COM PORT              SERIAL: COM1 to COM6 (/dev/ttyS0 to /dev/ttyS5) or a device path\n"
    "                         (default COM1)\n"
    "  /BAUD RATE             SERIAL: 1200 to 115200 (default 19200)\n"
    "  /STATION N             SERIAL and USB: the controller's station (default 0)\n"
    "  /ROUTE HOST:PORT       ROUTE: the routing service\n"
    "  /ROUTEUSER NAME        ROUTE: the routing service's user; its password comes from the\n"
    "                         environment variable CORVANE_ROUTE_PASSWORD only\n"
    "  /ROUTEPLC NAME         ROUTE: the controller's name at the routing service\n"
    "\n"
    "Fleet run (one action on many controllers, on the console):\n"
    "  /FLEET FILE            run the action of the JSON job FILE on each controller it lists (format\n"
    "                         in corvane(1)); passwords come from environment variables or from\n"
    "                         files only their owner can read, never from the job file itself\n"
    "  /PARALLEL N            controllers at a time, 1 to 32 (default 4)\n"
    "  /PLAN                  only find each controller, read its program and check the action\n"
    "                         against it (the project's series, a program to restart); change\n"
    "                         nothing and tell what the run would do\n"
    "  /RESUME RESULTS        leave out the controllers that the results.jsonl of a former run\n";

// Picks up after the action list and ends with the heading of the exit statuses, whose lines
// HelpText adds from kExitCodeMeanings.
constexpr const char* kAfterActionList =
    "                         /RESUME last takes the newest run of the same job file.\n"
    "  /NOBACKUP              a load or flash without the backup of each controller before its\n"
    "                         halt (the job file's \"backupFirst\", true unless it says false)\n"
    "  /OUT PLAN.json         with /PLAN: write the plan for approval (the job file's SHA-256,\n"
    "                         each controller's CPU type, series, firmware and program, each\n"
    "                         project's SHA-256 and what would happen to it)\n"
    "  /APPROVED PLAN.json    run only when everything the plan holds still holds; a difference\n"
    "                         is refused before anything is sent (exit status 65, naming it)\n"
    "  /APPROVER NAME         who approved the plan; every record of the run names it and the\n"
    "                         plan's SHA-256\n"
    "                         A fleet run keeps one log per controller, the backups, results.jsonl\n"
    "                         and summary.csv in the data folder's Fleet/<date_time>/. /PORT and\n"
    "                         /TIMEOUT give defaults; /TRANSFER, /VERIFY and /EXCLUDE apply to every\n"
    "                         controller. /IP, the actions, /USERNAME, /PASSWORD, /QUERIES and\n"
    "                         /CHANNEL do not go with /FLEET: each controller names its channel.\n"
    "\n"
    "Running:\n"
    "  /CONSOLE               run the job without any window (also when there is no display)\n"
    "  /QUERIES               let the job ask questions and show dialogs (on the console only\n"
    "                         when standard input is a terminal)\n"
    "  /DONOTTERMINATE        keep the window open after a successful job\n"
    "  /NEWDEVICE             take the device that answers as the controller's own where the\n"
    "                         plant inventory knows another CPU type at that address (a replaced\n"
    "                         controller); without it a load, flash or restart stops first\n"
    "  /METRICS FILE          after a console job or a fleet run, replace FILE with the monitoring\n"
    "                         file for node_exporter's textfile collector (Prometheus text format):\n"
    "                         per controller the last successful backup, whether it changed the\n"
    "                         history, the job's outcome and duration\n"
    "  /?, --help, -h         show this text\n"
    "  --version, -V          show the version\n"
    "\n"
    "Environment:\n"
    "  CORVANE_PASSWORD       the controller password, used instead of /PASSWORD when both are\n"
    "                         given. This is the safer way to give a password: other local users\n"
    "                         can read a command line, but not the environment. It needs\n"
    "                         /USERNAME.\n"
    "  CORVANE_ROUTE_PASSWORD the routing service's password of /CHANNEL ROUTE (and of a fleet\n"
    "                         job file's ROUTE controllers); there is no option for it\n"
    "\n"
    "Exit status of a console job:\n";

// `text` in lines of at most kWidth characters, each beginning with `indent`, broken between words.
std::string Wrap(const std::string& text, const std::string& indent) {
  // `line` always starts with the indent and counts as empty while its size equals the indent's.
  std::string wrapped, line = indent;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // A break comes before a word only when the line already holds a word and the space plus the
    // word would pass kWidth, so a word longer than the width stays whole on a line of its own.
    // With an empty indent and 88 characters on the line, a 2-character word makes 91 and moves to
    // the next line.
    if (line.size() > indent.size() && line.size() + 1 + word.size() > static_cast<std::size_t>(kWidth)) {
      wrapped += line + "\n";
      line = indent;
    }
    if (line.size() > indent.size()) line += ' ';
    line += word;
    // This steps past the space; after the last word `start` becomes the size plus one and the
    // loop ends.
    start = end + 1;
  }
  // The last line is always added, so an empty text gives just the indent and a line feed.
  return wrapped + line + "\n";
}

// "a, b and c"
std::string Listed(const std::vector<std::string>& items, const char* last) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // `last` goes only between the last two items: {"a", "b", "c"} with " and " gives "a, b and
    // c"; one item gives it alone, and none gives an empty string.
    if (i > 0) text += i + 1 == items.size() ? last : ", ";
    text += items[i];
  }
  return text;
}

}  // namespace

// Each step's option with a placeholder for the value it takes, all joined by commas, since ", "
// is passed as the last separator too.
std::string ActionOptionsText() {
  std::vector<std::string> options;
  for (const JobStep& step : JobSteps()) {
    std::string option = step.option;
    if (step.value == StepValue::Project) option += " PROJECT";
    if (step.value == StepValue::RestartKind) option += " KIND";
    options.push_back(option);
  }
  return Listed(options, ", ");
}

std::string HelpText() {
  std::vector<std::string> does, actions;
  std::string options;
  // One pass over the steps collects what each does for the summary sentence, its help lines for
  // the options and, for steps a fleet can run, its fleet action name.
  for (const JobStep& step : JobSteps()) {
    does.push_back(step.does);
    options += step.help;
    if (step.fleetAction) actions.push_back(step.fleetAction);
  }
  std::string text = kUsage;
  text += Wrap(
      "Without options the desktop window opens. With options, corvane runs a service job on one controller: "
      "it "
      "finds the controller by its address, then, each only when asked for and in this order, " +
          Listed(does, " and ") + ".",
      "");
  text += kBeforeSteps;
  text += options;
  text += kAfterSteps;
  // Wrapped at the option indent, so the list continues the /RESUME description that kAfterSteps
  // leaves open.
  text += Wrap("shows done with the same action (actions: " + Listed(actions, ", ") + ")", kOptionIndent);
  text += kAfterActionList;
  for (const auto& [code, meaning] : kExitCodeMeanings) {
    char line[160];
    // Each exit code takes its own line, the code left-aligned in four columns.
    std::snprintf(line, sizeof line, "  %-4d %s\n", code, meaning);
    text += line;
  }
  return text;
}

}  // namespace corvane
