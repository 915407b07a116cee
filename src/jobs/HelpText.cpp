#include "jobs/HelpText.h"

#include <cstdio>

#include "jobs/ExitCodes.h"

namespace corvane {
namespace {

constexpr const char* kUsage =
    "Usage: corvane [OPTION...]\n"
    "\n"
    "Without options the desktop window opens. With options, corvane runs a service job on one\n"
    "controller: it finds the controller by its address, then, each only when asked for and in\n"
    "this order, backs it up, compares it with a project, loads a project, flashes the EEPROM,\n"
    "sets the clock and restarts it.\n"
    "\n"
    "Option names may be written in any letter case. An option's value is the next argument; it\n"
    "must not be empty or begin with \"/\" (except for /EXCLUDE), else the option does nothing.\n"
    "Unknown arguments are ignored. When an option repeats, the last one counts; every /IP is\n"
    "searched.\n"
    "\n"
    "Controller and actions:\n"
    "  /IP ADDRESS            the controller's IPv4 address (or a host name)\n"
    "  /BACKUP                back the controller up into the Backup folder first\n"
    "  /COMPARE PROJECT       compare the controller with this project and change nothing: the\n"
    "                         controller is read as a backup reads it, the project's files are\n"
    "                         chosen as a load chooses them; one log line per part (program with\n"
    "                         names and versions, tables, registers, databox, each card file) and\n"
    "                         a verdict. It runs after /BACKUP and before /LOAD, so it shows what a\n"
    "                         load would change; a difference does not stop the job, exit status 3\n"
    "                         tells it. Card files are compared by content; a different time alone\n"
    "                         is no difference. A relative path is looked for as with /LOAD\n"
    "  /COMPAREDATA           let remanent registers and databox count in the verdict (they are\n"
    "                         always reported, but left out by default: they hold process values)\n"
    "  /LOAD PROJECT          load this project (.zip, .piz or a program file); a relative path\n"
    "                         is looked for in the current folder, then in the program's folder\n"
    "  /EEPROM                flash the EEPROM (done anyway after a load when the EEPROM is enabled)\n"
    "  /SETRTC                set the controller's clock from this computer's clock\n"
    "  /RESTART COLD|HOT|RUN  restart at the end; exactly these upper-case words, any other\n"
    "                         value switches the restart off\n"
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
    "                         or skip that (default: the stored choice, on unless changed)\n"
    "\n"
    "Fleet run (one action on many controllers, on the console):\n"
    "  /FLEET FILE            run the action of the JSON job FILE on each controller it lists (format\n"
    "                         in the README); passwords come from environment variables or from\n"
    "                         files only their owner can read, never from the job file itself\n"
    "  /PARALLEL N            controllers at a time, 1 to 32 (default 4)\n"
    "  /PLAN                  only find each controller, read its program and check the action\n"
    "                         against it (the project's series, a program to restart); change\n"
    "                         nothing and tell what the run would do\n"
    "  /RESUME RESULTS        leave out the controllers that the results.jsonl of a former run\n"
    "                         shows done with the same action (actions: backup, load, setClock,\n"
    "                         restart, flash, compare)\n"
    "                         A fleet run keeps one log per controller, the backups, results.jsonl\n"
    "                         and summary.csv in the data folder's Fleet/<date_time>/. /PORT and\n"
    "                         /TIMEOUT give defaults; /TRANSFER, /VERIFY and /EXCLUDE apply to every\n"
    "                         controller. /IP, the actions, /USERNAME, /PASSWORD and /QUERIES do not\n"
    "                         go with /FLEET.\n"
    "\n"
    "Running:\n"
    "  /CONSOLE               run the job without any window (also when there is no display)\n"
    "  /QUERIES               let the job ask questions and show dialogs (on the console only\n"
    "                         when standard input is a terminal)\n"
    "  /DONOTTERMINATE        keep the window open after a successful job\n"
    "  /?, --help             show this text\n"
    "\n"
    "Environment:\n"
    "  CORVANE_PASSWORD       the controller password, used instead of /PASSWORD when both are\n"
    "                         given. This is the safer way to give a password: other local users\n"
    "                         can read a command line, but not the environment.\n"
    "\n"
    "Exit status of a console job:\n";

}  // namespace

std::string HelpText() {
  std::string text = kUsage;
  for (const auto& [code, meaning] : kExitCodeMeanings) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-4d %s\n", code, meaning);
    text += line;
  }
  return text;
}

}  // namespace corvane
