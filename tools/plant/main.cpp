// corvane-plant: the plant inventory of a data folder from the command line, for the team that
// keeps the plant list and for scripts.
#include <ctime>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "PlantCommands.h"
#include "PlantExit.h"
#include "PlantRun.h"
#include "app/DataFolders.h"
#include "app/StartUp.h"
#include "base/KeloError.h"

namespace {

using namespace corvane::plant_tool;

// Printed whole to standard output for --help and to standard error after a parse error; its exit
// statuses match the constants of PlantExit.h, with 4 and 130 coming only from RunPlantFleet.
const char* const kUsage =
    "usage: corvane-plant [--data DIR] COMMAND ARGUMENTS\n"
    "  list [--site S] [--tag T] [--json]\n"
    "                             the controllers of the plant, by site and name\n"
    "  add NAME ADDRESS[:PORT] [--site S] [--tag T]... [--user U]\n"
    "      [--password-env VAR | --password-file FILE]\n"
    "                             a controller; its password is never stored, only the variable's\n"
    "                             name or the path of a file only its owner can read (chmod 600)\n"
    "  import FILE.csv            add the file's controllers, or change those of the same name and\n"
    "                             site; all lines or none\n"
    "  export [FILE.csv]          the controllers as CSV (to standard output without FILE); header:\n"
    "                             name,address,port,site,tags,user,passwordEnv (tags split by ;)\n"
    "  rename OLD NEW [--site S]  give a controller another name\n"
    "  retire NAME [--site S]     take a controller out of the lists and the metrics; its job\n"
    "                             records and backup history stay\n"
    "  status [--stale DAYS] [--site S] [--tag T] [--json]\n"
    "                             per controller: last backup and success, last change of program,\n"
    "                             card files and data, last result, stale (no backup for DAYS days,\n"
    "                             8 unless told), never backed up, another device answering\n"
    "  rebuild                    a new Plant.db from the job records of JOBS.JSONL and the backup\n"
    "                             history's branches; the former file is kept beside it\n"
    "  run ACTION [--site S] [--tag T]... [--parallel N] [--plan] [--project FILE] [--restart KIND]\n"
    "                             a fleet run (as corvane /FLEET) over the controllers of the site\n"
    "                             with all the tags: backup, compare, load, flash, setClock or\n"
    "                             restart; load and compare take --project, restart takes --restart\n"
    "                             COLD, HOT or RUN; --plan only looks\n"
    "  --data DIR                 the data folder (default: corvane's)\n"
    "  --help, -h                 this text\n"
    "  --version, -V              the version\n"
    "exit status: 0 done (status: every controller fresh), 1 some controller stale or failed,\n"
    "4 (run) some controller did not succeed, 130 (run) stopped by Ctrl+C,\n"
    "64 usage, 65 refused data or a damaged or newer Plant.db, 66 missing file or data folder,\n"
    "73 cannot write the data folder or file, 74 input or output error\n";

}  // namespace

int main(int argc, char** argv) {
  // argv[0] is skipped. Help and version are recognised only as the sole argument, so a call such
  // as "list --help" goes to ParsePlantRequest like any other.
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
    std::cout << kUsage;
    return kExitOk;
  }
  if (args.size() == 1 && (args[0] == "-V" || args[0] == "--version")) {
    std::cout << "corvane-plant " << CORVANE_VERSION << "\nLicensed under the Apache License, Version 2.0.\n";
    return kExitOk;
  }
  PlantRequest request;
  std::string error;
  // A usage error prints the parser's message and then the full usage, and ends with 64 before any
  // data folder is touched.
  if (!ParsePlantRequest(args, request, error)) {
    std::cerr << "corvane-plant: " << error << "\n" << kUsage;
    return kExitUsage;
  }
  try {
    // run is sent off before the default folder is filled in, because RunPlantFleet replaces the
    // start-up data folder only when --data was given.
    if (request.command == "run") return RunPlantFleet(request);
    // Every other command needs an actual folder, so without --data corvane's own folder is
    // located and created before the command runs.
    if (request.dataFolder.empty()) {
      // The folder corvane itself uses, made as corvane makes it at its start.
      corvane::SetApplicationIdentity();
      request.dataFolder = corvane::DataFolderLocation();
      corvane::CreateDataFolders(request.dataFolder);
    }
    // The current time in whole seconds is read once here and passed in, for the command to use as
    // its "now".
    return RunPlantCommand(request, static_cast<std::int64_t>(std::time(nullptr)));
  } catch (const corvane::KeloError& failure) {
    std::cerr << "corvane-plant: " << failure.ChainText() << "\n";
  } catch (const std::exception& failure) {
    std::cerr << "corvane-plant: " << failure.what() << "\n";
  }
  // Reached only after an exception, so any failure that throws ends with 74 whatever its cause;
  // commands that return keep their own status.
  return kExitIo;
}
