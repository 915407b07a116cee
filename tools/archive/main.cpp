// corvane-archive: project archives for technicians preparing a site visit and for scripts.
#include <ctime>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "ArchiveCommands.h"
#include "HistoryCommand.h"
#include "ToolError.h"
#include "base/KeloError.h"
#include "jobs/ExitCodes.h"
#include "jobs/VersionText.h"

namespace {

using namespace corvane;
using namespace corvane::archive_tool;

// Printed to standard output for a lone -h or --help, and to standard error with kExitUsage when
// no arguments are given.
const char* const kUsage =
    "usage: corvane-archive COMMAND ARGUMENTS\n"
    "       corvane-archive --help | --version\n"
    "  kind FILE                  kind of project file by its extension\n"
    "  list ARCHIVE               entry names of a ZIP or PIZ archive\n"
    "  extract ARCHIVE FOLDER     extract into FOLDER; refused when its entries would not fit\n"
    "  pack FOLDER ARCHIVE        move every file of FOLDER into a new ZIP ARCHIVE;\n"
    "                             FOLDER is removed once the archive is complete\n"
    "  convert ARCHIVE [FOLDER]   ZIP to PIZ or PIZ to ZIP, next to ARCHIVE or into FOLDER\n"
    "  check PROJECT              is it a valid project, its content as a load sees it, whether\n"
    "                             its MANIFEST.JSON matches, the first disk file whose controller\n"
    "                             path breaks the rules, and names only letter case tells apart\n"
    "  reseal ARCHIVE             write a new MANIFEST.JSON for the entries as they are now (after\n"
    "                             an intended change) and list what changed against the old one\n"
    "  diff A B [--json] [--data]\n"
    "                             compare two projects as corvane compares a project with a\n"
    "                             controller (A in the project's place, B in the controller's):\n"
    "                             one line per part and a verdict, or JSON with --json; the\n"
    "                             registers and databox count in the verdict only with --data;\n"
    "                             card files compare by content, a different time alone is no\n"
    "                             difference\n"
    "  history [STORE] [CONTROLLER]\n"
    "                             the backup history (STORE: a data folder, its History folder,\n"
    "                             a bare repository or a home folder; without it the history that\n"
    "                             corvane writes): without CONTROLLER every controller, with it\n"
    "                             its versions, newest first (date, id, program and version, the\n"
    "                             parts changed against the version before)\n"
    "  history [STORE] [CONTROLLER] --kind KIND\n"
    "                             only the versions with a change of KIND: program (code and\n"
    "                             tables), card (memory-card files) or data (registers, databox)\n"
    "  history [STORE] [CONTROLLER] --diff A B [--json] [--data]\n"
    "                             two versions compared as diff compares two projects, changed\n"
    "                             text card files also as unified diffs; a version is a commit\n"
    "                             id, at least 4 of its first digits, or a local date\n"
    "                             (2024-05-04, 2024-05-04 14:05): the last version by then\n"
    "  history [STORE] [CONTROLLER] --export VERSION OUT.ZIP\n"
    "                             the version as an archive a load accepts\n"
    "  maintain [STORE] [--keep-runs DAYS] [--rotate-jobs BYTES]\n"
    "                             pack the history into one pack and drop what nothing refers to\n"
    "                             (loose objects an hour old); move JOBS.JSONL, when larger than\n"
    "                             BYTES (8 MiB), to JOBS.1.jsonl.gz; remove fleet runs older than\n"
    "                             DAYS but those holding a controller's newest successful backup;\n"
    "                             safe beside running backups\n"
    "exit status:\n"
    "  0    done; diff: the same\n"
    "  1    failed (the reason is on standard error)\n"
    "  3    diff, history --diff: the projects or versions differ\n"
    "  64   wrong command or arguments\n"
    "  65   the project or archive is not usable (check: a load would refuse it)\n"
    "  66   an input file, folder, history, controller or version is missing or unreadable\n"
    "  73   an output cannot be made (its name is taken, its folder cannot be made, no room)\n"
    "  74   reading or writing failed on the way\n";

// Printed only after a ToolError whose status is kExitUsage, not after any other failure.
const char* const kUsageHint = "Run 'corvane-archive --help' for the usage.\n";

// One row of kCommands. RunListed checks the argument count against least..most and requires the
// first inputs arguments to be readable before it dispatches on name.
struct Command {
  const char* name;
  const char* arguments;  // as the usage writes them
  std::size_t least;
  std::size_t most;
  // For example, extract has 1 here: the ARCHIVE must exist, but the FOLDER need not.
  std::size_t inputs;  // how many of the first arguments name files that must be there
};

// Commands with fixed positional arguments. diff, history and maintain parse their own arguments
// and are handled in Run.
constexpr Command kCommands[] = {
    {"kind", "FILE", 1, 1, 0},
    {"list", "ARCHIVE", 1, 1, 1},
    {"extract", "ARCHIVE FOLDER", 2, 2, 1},
    {"pack", "FOLDER ARCHIVE", 2, 2, 0},
    {"convert", "ARCHIVE [FOLDER]", 1, 2, 1},
    {"check", "PROJECT", 1, 1, 1},
    {"reseal", "ARCHIVE", 1, 1, 1},
};

// diff A B with its switches in any place after the command.
int Diff(const std::vector<std::string>& args) {
  // Non-option words in the order given: the first becomes A and the second becomes B.
  std::vector<std::string> projects;
  bool json = false;
  bool data = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--json")
      json = true;
    else if (args[i] == "--data")
      data = true;
    else if (args[i].rfind("--", 0) == 0)
      throw UsageError("diff knows no option " + args[i] + " (only --json and --data)");
    else
      projects.push_back(args[i]);
  }
  // For example, "diff a" gives "B is missing" and "diff a b c" gives "there are 3".
  if (projects.size() != 2)
    throw UsageError("diff compares two projects, A and B; " +
                     std::string(projects.empty()       ? "both are missing"
                                 : projects.size() == 1 ? "B is missing"
                                                        : "there are " + std::to_string(projects.size())));
  // Both paths are checked before the comparison starts, so a missing B fails with kExitNoInput
  // before RunDiff is called.
  for (const auto& project : projects) RequireInput(project);
  return RunDiff(projects[0], projects[1], json, data);
}

int RunListed(const Command& command, const std::vector<std::string>& args) {
  // args[0] is the command, so count is the number of its arguments: "convert x.zip" gives 1,
  // which lies within 1..2.
  const std::size_t count = args.size() - 1;
  if (count < command.least || count > command.most)
    throw UsageError(std::string(command.name) + " takes " + command.arguments + ", not " +
                     std::to_string(count) + (count == 1 ? " argument" : " arguments"));
  // Only the first command.inputs arguments are checked. For pack, neither FOLDER nor ARCHIVE is
  // checked here.
  for (std::size_t i = 1; i <= command.inputs; ++i) RequireInput(args[i]);
  const std::string name = command.name;
  if (name == "kind") return RunKind(args[1]);
  if (name == "list") return RunList(args[1]);
  if (name == "extract") return RunExtract(args[1], args[2]);
  if (name == "pack") return RunPack(args[1], args[2]);
  // With a single argument, convert receives an empty folder.
  if (name == "convert") return RunConvert(args[1], count == 2 ? args[2] : "");
  if (name == "check") return RunCheck(args[1]);
  // Only reseal is left after the names above. It receives the current time in seconds since the
  // epoch.
  return RunReseal(args[1], static_cast<std::int64_t>(std::time(nullptr)));
}

int Run(const std::vector<std::string>& args) {
  // args is not empty here, because main returns early when there are no arguments.
  const std::string& command = args[0];
  for (const Command& listed : kCommands)
    if (command == listed.name) return RunListed(listed, args);
  if (command == "diff") return Diff(args);
  if (command == "history") return RunHistory(ParseHistoryRequest(args));
  if (command == "maintain") return RunMaintain(args);
  throw UsageError("no command " + command);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  // Help and version are recognised only as the sole argument. "--help list" reaches Run and fails
  // with "no command --help".
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
    std::cout << kUsage;
    return kExitSuccess;
  }
  if (args.size() == 1 && (args[0] == "-V" || args[0] == "--version")) {
    std::cout << VersionText("corvane-archive");
    return kExitSuccess;
  }
  try {
    return Run(args);
  } catch (const ToolError& error) {
    std::cerr << "corvane-archive: " << error.what() << "\n";
    if (error.Status() == kExitUsage) std::cerr << kUsageHint;
    return error.Status();
  } catch (const KeloError& error) {
    // The full chain text is printed, but the status comes from what() alone, mapped by
    // ExitStatusOfError according to how the message begins.
    std::cerr << "corvane-archive: " << error.ChainText() << "\n";
    return ExitStatusOfError(error.what());
  } catch (const std::exception& error) {
    // Any other exception is printed and ends with kExitOperationFailed below.
    std::cerr << "corvane-archive: " << error.what() << "\n";
  }
  return kExitOperationFailed;
}
