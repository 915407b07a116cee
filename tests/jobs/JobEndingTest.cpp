// How console jobs end, through the executable against the simulator: whatever the exit status, a
// job that leaves the controller halted says so in its log's last line, in the last line of its
// messages and in its record; a stop that comes before the halt ends the job before it; a
// controller that refuses every request is refused access, not missing.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleJobArguments.h"
#include "JobRun.h"
#include "SimSupport.h"
#include "jobs/ExitCodes.h"
#include "jobs/JobRecord.h"
#include "plcsim/Simulator.h"
#include "projects/KeloProject.h"
#include "protocol/SynZebLinkL1.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::unique_ptr<plcsim::Simulator> StartK(
    const JobFolder& folder, const std::function<void(plcsim::ControllerConfig&)>& adjust = nullptr) {
  const std::string card = folder.path() + "/card";
  fs::create_directories(card);
  return StartExampleSimulator("series-k.json", [&](plcsim::ControllerConfig& c) {
    c.cardFolder = card;
    c.eepromProgrammingMs = 200;
    if (adjust) adjust(c);
  });
}

std::vector<std::string> Job(uint16_t port, const std::vector<std::string>& steps) {
  std::vector<std::string> a{"/CONSOLE",           "/IP",      "127.0.0.1", "/PORT",
                             std::to_string(port), "/TIMEOUT", "300"};
  a.insert(a.end(), steps.begin(), steps.end());
  return a;
}

// The last line of a text (without its line end).
std::string LastLine(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  return trimmed.substr(trimmed.rfind('\n') + 1);
}

TEST(JobEnding, EveryJobThatLeavesTheControllerHaltedSaysSo) {
  struct Ending {
    std::string message;  // the last line on standard error
    std::string log;      // the log's last line
  };
  const Ending unrestarted{"corvane: the controller is left halted: it runs again only when restarted",
                           "THE PLC IS LEFT HALTED: IT RUNS AGAIN ONLY WHEN RESTARTED"};
  const Ending beforeRestart{"corvane: the controller is left halted: the job ended before its restart",
                             "THE PLC IS LEFT HALTED: THE JOB ENDED BEFORE ITS RESTART"};
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    bool corrupt;  // the card's CONFIG.INI is stored with a wrong byte: the verification fails
    int status;
    const char* left;  // the record's controllerLeft; nullptr: null
    Ending ending;     // empty: the job says nothing of a halt
  };
  const std::vector<Case> cases = {
      {"a load without a restart",
       {"/LOAD", CORVANE_SAMPLE_PROJECT},
       false,
       kExitSuccess,
       "halted",
       unrestarted},
      {"a flash of the EEPROM", {"/EEPROM"}, false, kExitSuccess, "halted", unrestarted},
      {"a failed verification before its restart",
       {"/LOAD", CORVANE_SAMPLE_PROJECT, "/RESTART", "COLD"},
       true,
       kExitOperationFailed,
       "halted",
       beforeRestart},
      {"a load and its restart",
       {"/LOAD", CORVANE_SAMPLE_PROJECT, "/RESTART", "COLD"},
       false,
       kExitSuccess,
       "running",
       {}},
      {"a backup", {"/BACKUP"}, false, kExitSuccess, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JobFolder folder;
    auto sim = StartK(folder, [&](plcsim::ControllerConfig& cfg) {
      if (c.corrupt) cfg.faults.corruptWrite.push_back(plcsim::WriteCorruption{"//CONFIG.INI", 3, 1});
    });
    const JobRun run = Corvane(folder, Job(sim->Port(0), c.steps));
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    const json record = LastRecord(folder);
    if (c.left)
      EXPECT_EQ(record["controllerLeft"], c.left) << record.dump();
    else
      EXPECT_TRUE(record["controllerLeft"].is_null()) << record.dump();
    const bool halted = c.left && std::string(c.left) == "halted";
    EXPECT_EQ(sim->controller(0).Running(), !halted);
    if (c.ending.message.empty()) {
      EXPECT_EQ(run.err.find("left halted"), std::string::npos) << run.err;
      EXPECT_EQ(run.out.find("LEFT HALTED"), std::string::npos) << run.out;
      continue;
    }
    EXPECT_EQ(LastLine(run.err), c.ending.message) << run.err;
    EXPECT_TRUE(LastLine(run.out).ends_with(">> " + c.ending.log)) << run.out;
    EXPECT_NE(ReadAll(folder.path() + "/LOGFILE.TXT").find(c.ending.log), std::string::npos);
    EXPECT_TRUE(record[kRecordLogLines].back().get<std::string>().ends_with(">> " + c.ending.log))
        << record[kRecordLogLines].back();
  }
}

// The number of requests the controller counts up to the first that `matches` (from the halt
// on), in a load that nothing disturbs; 0 when there is none.
int RequestNumber(const plcsim::Simulator& sim,
                  const std::function<bool(const plcsim::RequestRecord&)>& matches) {
  int counted = 0;
  bool halted = false;
  for (const auto& r : sim.Requests()) {
    if (r.outcome == "ignored") continue;
    ++counted;
    halted = halted || r.service == 9;
    if (halted && matches(r)) return counted;
  }
  return 0;
}

// A controller that goes silent at its halt command cannot tell whether it took it; one that goes
// silent after it confirmed the halt is halted and no longer answers. Either is said, not a bare
// "An error has occurred!".
TEST(JobEnding, AControllerSilentAtOrAfterTheHaltMayBeLeftHalted) {
  struct Case {
    const char* what;
    std::function<bool(const plcsim::RequestRecord&)> silentFrom;
    bool haltTaken;  // the controller carried out the halt before it went silent
  };
  const std::vector<Case> cases = {
      {"silent from the halt command", [](const plcsim::RequestRecord& r) { return r.service == 9; }, false},
      {"silent after the confirmed halt", [](const plcsim::RequestRecord& r) { return r.service == 40; },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int silentFrom = 0;
    {
      JobFolder probe;
      auto sim = StartK(probe);
      ASSERT_EQ(Corvane(probe, Job(sim->Port(0), {"/LOAD", CORVANE_SAMPLE_PROJECT})).status, kExitSuccess);
      silentFrom = RequestNumber(*sim, c.silentFrom);
      ASSERT_GT(silentFrom, 0);
    }
    JobFolder folder;
    auto sim =
        StartK(folder, [&](plcsim::ControllerConfig& cfg) { cfg.faults.silentFromRequest = silentFrom; });
    const JobRun run =
        Corvane(folder, Job(sim->Port(0), {"/LOAD", CORVANE_SAMPLE_PROJECT, "/RESTART", "COLD"}));
    EXPECT_EQ(run.status, kExitOperationFailed) << run.out << run.err;
    EXPECT_EQ(sim->controller(0).Commands(),
              c.haltTaken ? std::vector<uint16_t>{kCommandHalt} : std::vector<uint16_t>{});
    const std::size_t silent =
        run.out.find(">> THE PLC STOPPED ANSWERING AFTER THE HALT: IT MAY BE LEFT HALTED\n");
    const std::size_t error = run.out.find(">> An error has occurred!\n");
    ASSERT_NE(error, std::string::npos) << run.out;
    if (c.haltTaken) {
      ASSERT_NE(silent, std::string::npos) << run.out;
      EXPECT_LT(silent, error) << "said before the ending";
    } else {
      EXPECT_EQ(silent, std::string::npos) << "no halt was confirmed\n" << run.out;
    }
    EXPECT_EQ(LastRecord(folder)["controllerLeft"], "unknown");
    EXPECT_EQ(LastLine(run.err),
              "corvane: the controller may be left halted: its run state was not confirmed")
        << run.err;
  }
}

// DEMOLINE with twenty card files of incompressible bytes, so that its extraction takes a while.
std::string SlowToExtract(const JobFolder& folder) {
  const std::string work = folder.path() + "/work/";
  TKeloProject sample("");
  sample.SetFileName(CORVANE_SAMPLE_PROJECT);
  EXPECT_TRUE(sample.ExtractTo(work, nullptr));
  std::mt19937 bytes(7);
  std::string data(1 << 20, '\0');
  for (int i = 0; i < 20; ++i) {
    for (char& b : data) b = static_cast<char>(bytes());
    std::ofstream(work + "SendRoot/BULK" + std::to_string(i) + ".BIN", std::ios::binary) << data;
  }
  const std::string archive = folder.path() + "/BULK.ZIP";
  TKeloProject project("");
  project.SetFolder(work);
  EXPECT_TRUE(project.ArchiveFolder(archive, nullptr));
  fs::remove_all(work);
  return archive;
}

// A stop while the project is extracted ends the job there: the controller was never halted.
TEST(JobEnding, TermDuringTheExtractionEndsTheLoadBeforeTheHalt) {
  JobFolder folder;
  const std::string project = SlowToExtract(folder);
  auto sim = StartK(folder);
  const JobRun run = Corvane(
      folder, Job(sim->Port(0), {"/LOAD", project, "/RESTART", "COLD"}), {},
      [](pid_t pid, const std::string& outFile) {
        for (int i = 0; i < 3000 && ReadAll(outFile).find("EXTRACTING FILE: ") == std::string::npos; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(pid, SIGTERM);
      });
  EXPECT_EQ(run.status, kExitTerminated) << run.out << run.err;
  EXPECT_NE(run.out.find(">> Operation canceled!\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("SETTING PLC TO HALT STATE"), std::string::npos) << run.out;
  EXPECT_TRUE(sim->controller(0).Commands().empty()) << "never halted";
  EXPECT_TRUE(sim->controller(0).Running());
  const json record = LastRecord(folder);
  EXPECT_EQ(record["outcome"], "canceled");
  EXPECT_EQ(record["signal"], "SIGTERM");
  EXPECT_TRUE(record["controllerLeft"].is_null()) << record.dump();
  EXPECT_EQ(run.err.find("left halted:"), std::string::npos) << run.err;
}

// It answers the search's probe, so it is there; it refuses everything else, so the job is refused
// access (77), and nothing else is tried.
TEST(JobEnding, AControllerThatRefusesEveryRequestIsRefusedAccessNotMissing) {
  JobFolder folder;
  auto sim = StartK(folder, [](plcsim::ControllerConfig& c) { c.faults.refuseAccess = true; });
  const JobRun run = Corvane(folder, Job(sim->Port(0), {"/BACKUP"}));
  EXPECT_EQ(run.status, kExitAccess) << run.out << run.err;
  EXPECT_NE(run.err.find("The device at this IP address refuses access\n(127.0.0.1)"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("No device with such IP address was found"), std::string::npos) << run.err;
  const json record = LastRecord(folder);
  EXPECT_EQ(record["outcome"], "access refused");
  EXPECT_EQ(record["steps"].back()["step"], "search");
  EXPECT_TRUE(sim->controller(0).Commands().empty());
}

}  // namespace
}  // namespace corvane::test
