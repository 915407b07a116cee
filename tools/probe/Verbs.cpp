/*
 * Holds the table of every probe verb and the lookup by name that main and ParseOptions use. Each
 * entry gives the name, usage and help text shown by Usage, and the argument range that main
 * checks. It also says whether main must open the channel first, whether the verb comes without an
 * address, and which function main then calls. The first twelve entries connect before running.
 * The ten after them get an unopened channel, and scan and query are the only addressless ones.
 * Table order is both the order of the help text and the search order of FindVerb.
 */
#include "Verbs.h"

namespace corvane::probe {

// Verbs on the main window's controller requests, the scan and the address search (ProbeRequests.cpp).
int RunScan(const ProbeOptions& options, TSynZebLinkL3& com);
int RunQuery(const ProbeOptions& options, TSynZebLinkL3& com);
int RunInfo(const ProbeOptions& options, TSynZebLinkL3& com);
int RunNetconfig(const ProbeOptions& options, TSynZebLinkL3& com);
int RunHalt(const ProbeOptions& options, TSynZebLinkL3& com);
int RunRestart(const ProbeOptions& options, TSynZebLinkL3& com);
int RunEeprom(const ProbeOptions& options, TSynZebLinkL3& com);
int RunSetClock(const ProbeOptions& options, TSynZebLinkL3& com);
int RunLogin(const ProbeOptions& options, TSynZebLinkL3& com);

// Built once on the first call as a function-local static and returned by reference, so every
// caller sees the same entries and pointers from FindVerb stay valid. compare's --json and --data
// are options taken by ParseOptions, so its argument range stays 1 to 1.
const std::vector<Verb>& AllVerbs() {
  static const std::vector<Verb> verbs = {
      {"ident", "", "identification, program, sizes and run state (the default verb)", 0, 0, true, false,
       RunIdent},
      {"disk", "", "memory-card status, total and free kB", 0, 0, true, false, RunDisk},
      {"list", "[PLCPATH]", "every file below a controller folder (default //), one per line", 0, 1, true,
       false, RunList},
      {"get", "PLCPATH PCFILE", "download one controller file with its times", 2, 2, true, false, RunGet},
      {"put", "PCFILE PLCPATH", "upload one file, creating its controller folders", 2, 2, true, false,
       RunPut},
      {"mkdir", "PLCPATH", "create a controller folder and its parents", 1, 1, true, false, RunMkdir},
      {"download-program", "FILE", "program code (and tables beside it) into FILE", 1, 1, true, false,
       RunDownloadProgram},
      {"upload-program", "FILE [TABLEFILE]", "program code (and tables) into the controller", 1, 2, true,
       false, RunUploadProgram},
      {"download-registers", "FILE", "remanent registers into FILE", 1, 1, true, false, RunDownloadRegisters},
      {"upload-registers", "FILE", "registers from FILE", 1, 1, true, false, RunUploadRegisters},
      {"download-databox", "FILE", "databox into FILE", 1, 1, true, false, RunDownloadDatabox},
      {"upload-databox", "FILE", "databox from FILE", 1, 1, true, false, RunUploadDatabox},
      // The main window's requests: each opens its own channel, so none needs the prepared connection.
      {"scan", "",
       "broadcast the discovery requests on every local interface (plant network or test namespace only)", 0,
       0, false, true, RunScan},
      {"query", "[ADDRESS]", "the address search: both discovery requests to one address", 0, 1, false, true,
       RunQuery},
      {"info", "", "program information, run state and memory card (ReadPlcInfo)", 0, 0, false, false,
       RunInfo},
      {"netconfig", "", "network interfaces from the configuration block (ReadNetworkConfig)", 0, 0, false,
       false, RunNetconfig},
      {"halt", "", "set the controller to HALT (HaltPlc)", 0, 0, false, false, RunHalt},
      {"restart", "cold|hot|run", "cold or hot restart, or RUN only (RestartPlc)", 1, 1, false, false,
       RunRestart},
      {"eeprom", "[on|off|program|progress]", "EEPROM state, its switch, programming and its progress", 0, 1,
       false, false, RunEeprom},
      {"setclock", "", "set the controller clock from this PC (SetPlcClock)", 0, 0, false, false,
       RunSetClock},
      {"login", "", "log in with --user and --password-env (LoginToPlc)", 0, 0, false, false, RunLogin},
      {"compare", "PROJECT [--json] [--data]",
       "the controller against a project, changing nothing: read as a backup reads it, one line per part\n"
       "      and a verdict (--json: the report as JSON on standard output, the log on standard error;\n"
       "      --data: registers and databox count in the verdict); card files compare by content only",
       1, 1, false, false, RunCompare},
  };
  return verbs;
}

// Linear search for an exact name. The first match wins, and any name not in the table yields
// nullptr; main reports that as an unknown verb, and ParseOptions, on an IP channel, then takes
// the word as the address.
const Verb* FindVerb(const std::string& name) {
  for (const Verb& verb : AllVerbs())
    if (name == verb.name) return &verb;
  return nullptr;
}

}  // namespace corvane::probe
