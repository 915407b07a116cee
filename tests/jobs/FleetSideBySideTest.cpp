// A fleet run as the window starts it: in this process, the controllers' jobs on threads side by
// side, each on a protocol object of its own. Every controller is identified while the others are,
// and each must keep what its own controller reported (built under ThreadSanitizer as well).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "JobRun.h"
#include "SimSupport.h"
#include "jobs/FleetBoard.h"
#include "jobs/FleetExecution.h"
#include "jobs/JobSteps.h"
#include "plcsim/Simulator.h"
#include "projects/KeloProject.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Controllers of two series (their memory maps differ), each backed up and then flashed: the flash
// identifies and reads the controller's status block where its own identification says, so one
// given another's identity or memory map fails, flashes nothing or backs up the wrong program.
TEST(FleetSideBySide, EachControllerIdentifiedBesideTheOthersKeepsItsOwnIdentity) {
  ScratchFolder folder("corvane-side-by-side");
  plcsim::SimulatorConfig config;
  std::string error;
  for (const char* example : {"series-k.json", "series-l-password.json"}) {
    plcsim::SimulatorConfig one;
    ASSERT_TRUE(plcsim::ReadConfigFile(ExamplePath(example), one, error)) << error;
    config.controllers.push_back(one.controllers.at(0));
  }
  const plcsim::ControllerConfig seriesK = config.controllers[0];
  const plcsim::ControllerConfig seriesL = config.controllers[1];
  config.controllers.clear();
  constexpr int kEach = 3;
  for (int i = 0; i < 2 * kEach; ++i) {
    plcsim::ControllerConfig c = i % 2 == 0 ? seriesK : seriesL;
    c.name = "PLC" + std::to_string(i + 1);
    c.password.clear();
    c.eepromEnabled = true;
    c.eepromProgrammingMs = 200;
    c.cardFolder = folder.Path() + "cards/" + c.name;
    fs::create_directories(*c.cardFolder);
    std::ofstream(*c.cardFolder + "/ID.TXT") << c.name;
    config.controllers.push_back(c);
  }
  auto sim = StartSimulator(config);
  ASSERT_TRUE(sim);

  FleetJob job;
  job.action = FindStep("flash");
  job.backupFirst = true;
  job.historyByAddress = true;
  for (int i = 0; i < 2 * kEach; ++i) {
    FleetController c;
    c.name = config.controllers[static_cast<std::size_t>(i)].name;
    c.folder = FleetFolderName(c.name);
    c.address = "127.0.0.1";
    c.port = sim->Port(static_cast<std::size_t>(i));
    c.timeoutMs = 500;
    job.controllers.push_back(c);
  }
  JobSettings commandLine;
  commandLine.console = true;
  commandLine.parallel = 2 * kEach;
  StartUpState startUp;
  startUp.dataFolder = folder.Path() + "data/";
  fs::create_directories(startUp.dataFolder);
  std::string runFolder;
  ASSERT_TRUE(MakeFleetRunFolder(startUp.dataFolder, runFolder, error)) << error;
  std::vector<FleetRow> rows(job.controllers.size());
  FleetBoard board(nullptr, false, "side by side", rows);
  FleetExecution execution(commandLine, job, startUp, runFolder, board, folder.Path() + "LOGFILE.TXT");
  execution.Run();

  const std::vector<FleetOutcome>& outcomes = execution.Outcomes();
  ASSERT_EQ(outcomes.size(), job.controllers.size());
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const plcsim::ControllerConfig& own = config.controllers[i];
    SCOPED_TRACE(own.name);
    EXPECT_EQ(outcomes[i].status, FleetStatus::Succeeded) << outcomes[i].reason;
    EXPECT_EQ(outcomes[i].device.cpuType, own.identType);
    // The archive holds this controller's card, and the program of its own series.
    TKeloProject archive("");
    archive.SetFileName(outcomes[i].archive);
    const StringList entries = archive.ArchiveEntries();
    bool ownProgram = false, ownCard = false;
    for (const std::string& entry : entries) {
      ownProgram = ownProgram || entry.ends_with(std::string(".70") + own.series);
      ownCard = ownCard || entry.ends_with("ID.TXT");
    }
    EXPECT_TRUE(ownProgram) << outcomes[i].archive;
    EXPECT_TRUE(ownCard) << outcomes[i].archive;
    EXPECT_EQ(sim->controller(i).EepromProgrammings(), 1);
  }
}

}  // namespace
}  // namespace corvane::test
