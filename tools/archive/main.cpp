// corvane-archive: project archives for technicians preparing a site visit and for scripts.
#include <ctime>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "ArchiveCommands.h"
#include "HistoryCommand.h"
#include "projects/KeloError.h"

namespace {

using namespace corvane::archive_tool;

const char* const kUsage =
    "usage: corvane-archive COMMAND ARGUMENTS\n"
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
    "  history STORE [CONTROLLER]\n"
    "                             the backup history (STORE: a data folder or the repository):\n"
    "                             without CONTROLLER every controller, with it its versions,\n"
    "                             newest first (date, id, program and version, the parts changed\n"
    "                             against the version before)\n"
    "  history STORE [CONTROLLER] --diff A B [--json] [--data]\n"
    "                             two versions compared as diff compares two projects, changed\n"
    "                             text card files also as unified diffs; a version is a commit\n"
    "                             id, at least 4 of its first digits, or a local date\n"
    "                             (2024-05-04, 2024-05-04 14:05): the last version by then\n"
    "  history STORE [CONTROLLER] --export VERSION OUT.ZIP\n"
    "                             the version as an archive a load accepts\n"
    "exit status: 0 done (diff: the same), 1 error, 2 usage, 3 project not usable (diff: the\n"
    "projects or versions differ)\n";

// diff A B with its switches in any place after the command.
int Diff(const std::vector<std::string>& args) {
  std::vector<std::string> projects;
  bool json = false;
  bool data = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--json")
      json = true;
    else if (args[i] == "--data")
      data = true;
    else if (args[i].rfind("--", 0) == 0)
      return kExitUsage;
    else
      projects.push_back(args[i]);
  }
  if (projects.size() != 2) return kExitUsage;
  return RunDiff(projects[0], projects[1], json, data);
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return kExitUsage;
  const std::string& command = args[0];
  const std::size_t count = args.size() - 1;
  if (command == "kind" && count == 1) return RunKind(args[1]);
  if (command == "list" && count == 1) return RunList(args[1]);
  if (command == "extract" && count == 2) return RunExtract(args[1], args[2]);
  if (command == "pack" && count == 2) return RunPack(args[1], args[2]);
  if (command == "convert" && (count == 1 || count == 2))
    return RunConvert(args[1], count == 2 ? args[2] : "");
  if (command == "check" && count == 1) return RunCheck(args[1]);
  if (command == "reseal" && count == 1)
    return RunReseal(args[1], static_cast<std::int64_t>(std::time(nullptr)));
  if (command == "diff") return Diff(args);
  if (command == "history") {
    HistoryRequest request;
    return ParseHistoryRequest(args, request) ? RunHistory(request) : kExitUsage;
  }
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
    std::cout << kUsage;
    return kExitOk;
  }
  try {
    const int status = Run(args);
    if (status == kExitUsage) std::cerr << kUsage;
    return status;
  } catch (const corvane::KeloError& error) {
    std::cerr << "corvane-archive: " << error.ChainText() << "\n";
  } catch (const std::exception& error) {
    std::cerr << "corvane-archive: " << error.what() << "\n";
  }
  return kExitError;
}
