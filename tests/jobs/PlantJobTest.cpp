// The plant inventory as the jobs use it, through the executables against the simulator: one
// controller keeps one line of versions however its jobs named it, a swapped controller is stopped
// before anything changes it, every row of the plant stands in the metrics, the window's latest
// backup is the controller's own, and an inventory that cannot be opened loses no job.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "JobRecords.h"
#include "JobRun.h"
#include "SimSupport.h"
#include "history/HistoryStore.h"
#include "jobs/ExitCodes.h"
#include "jobs/JobHistory.h"
#include "plant/Inventory.h"
#include "plcsim/Simulator.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::vector<std::string> Job(uint16_t port, std::vector<std::string> steps) {
  std::vector<std::string> arguments{"/CONSOLE",           "/IP",      "127.0.0.1", "/PORT",
                                     std::to_string(port), "/TIMEOUT", "300"};
  arguments.insert(arguments.end(), steps.begin(), steps.end());
  return arguments;
}

std::string FleetJob(const JobFolder& folder, const std::string& name, uint16_t port, const json& head) {
  json job = head;
  job["timeoutMs"] = 300;
  job["controllers"] = json::array({{{"name", name}, {"address", "127.0.0.1"}, {"port", port}}});
  const std::string path = folder.path() + "/job.json";
  std::ofstream(path) << job.dump(2);
  return path;
}

// A controller of the example's series K at a fixed port (a swapped one comes back on the same).
plcsim::ControllerConfig KController(const std::string& card) {
  plcsim::SimulatorConfig config;
  std::string error;
  EXPECT_TRUE(plcsim::ReadConfigFile(ExamplePath("series-k.json"), config, error)) << error;
  plcsim::ControllerConfig c = config.controllers.at(0);
  if (!card.empty()) c.cardFolder = card;
  c.databoxBytes = 4096;
  return c;
}

// The L128 of the example, without its password, with the program PACKLINE.
plcsim::ControllerConfig LController() {
  plcsim::SimulatorConfig config;
  std::string error;
  EXPECT_TRUE(plcsim::ReadConfigFile(ExamplePath("series-l-password.json"), config, error)) << error;
  plcsim::ControllerConfig c = config.controllers.at(0);
  c.user.clear();
  c.password.clear();
  c.cardFolder.reset();
  c.databoxBytes = 4096;
  c.eepromEnabled = false;
  if (c.program && c.program->generated) c.program->generated->name = "PACKLINE";
  return c;
}

std::unique_ptr<plcsim::Simulator> StartAt(plcsim::ControllerConfig controller, uint16_t port,
                                           const std::string& requestLog = {}) {
  controller.bindAddress = "127.0.0.1";
  controller.port = port;
  plcsim::SimulatorConfig config;
  config.controllers.push_back(controller);
  config.requestLog = requestLog;
  std::string error;
  auto sim = plcsim::Simulator::FromConfig(config, error);
  if (!sim || !sim->Start(error)) {
    ADD_FAILURE() << "simulator did not start: " << error;
    return nullptr;
  }
  return sim;
}

// A version made by an older Corvane, which named the branch its own way.
void LegacyVersion(const HistoryStore& store, const std::string& branch, const std::string& address,
                   int64_t when, const std::string& content) {
  const fs::path folder = fs::temp_directory_path() / ("corvane-legacy-" + std::to_string(when));
  fs::create_directories(folder);
  std::ofstream(folder / "A.TXT") << content;
  BackupFacts facts;
  facts.controllerName = branch.substr(branch.rfind('/') + 1);
  facts.address = address;
  facts.utcSeconds = when;
  store.CommitBackup(folder.string(), branch, facts);
  fs::remove_all(folder);
}

#ifdef CORVANE_ARCHIVE_TOOL
std::string ArchiveHistory(const JobFolder& folder) {
  const std::string out = folder.path() + "/tool.txt";
  EXPECT_EQ(
      std::system(("'" CORVANE_ARCHIVE_TOOL "' history '" + folder.Data() + "' >'" + out + "' 2>&1").c_str()),
      0);
  return ReadAll(out);
}
#endif

TEST(PlantJobs, TheThreeHistoriesOfOneControllerBecomeOneLineWithEveryVersion) {
  JobFolder folder;
  const std::string card = folder.path() + "/card";
  fs::create_directories(card);
  std::ofstream(card + "/A.TXT") << "recipe 1\n";
  auto sim = StartAt(KController(card), 0);
  ASSERT_TRUE(sim);
  const std::string address = "127.0.0.1:" + std::to_string(sim->Port(0));
  // What console jobs, a fleet run and the window left before there was an inventory, interleaved.
  fs::create_directories(folder.Data());
  const HistoryStore store = HistoryStore::OpenOrCreate(folder.Data() + "History/");
  const std::string byAddress = "controllers/127.0.0.1%3A" + std::to_string(sim->Port(0));
  LegacyVersion(store, byAddress, address, 1700000100, "console 1");
  LegacyVersion(store, "controllers/Press%201", address, 1700000200, "fleet 1");
  LegacyVersion(store, "controllers/DEMOLINE", address, 1700000300, "window 1");
  LegacyVersion(store, byAddress, address, 1700000400, "console 2");
  LegacyVersion(store, "controllers/Press%201", address, 1700000500, "fleet 2");
  // Another controller's branch at another port stays its own.
  LegacyVersion(store, "controllers/Oven", "127.0.0.1:1", 1700000600, "oven");

  const JobRun fleet =
      Corvane(folder, {"/FLEET", FleetJob(folder, "Press 1", sim->Port(0), {{"action", "backup"}})});
  ASSERT_EQ(fleet.status, kExitSuccess) << fleet.out << fleet.err;
  const JobRun console = Corvane(folder, Job(sim->Port(0), {"/BACKUP"}));
  ASSERT_EQ(console.status, kExitSuccess) << console.out << console.err;
  EXPECT_NE(console.out.find("History: controllers/Press%201 "), std::string::npos) << console.out;

  EXPECT_EQ(store.Branches(), (std::vector<std::string>{"controllers/Oven", "controllers/Press%201"}));
  const std::vector<VersionInfo> versions = store.Versions("controllers/Press%201");
  ASSERT_EQ(versions.size(), 6u) << "five older versions and the fleet's backup; the console's is unchanged";
  for (std::size_t i = 0; i + 1 < versions.size(); ++i) EXPECT_GE(versions[i].time, versions[i + 1].time);
  EXPECT_EQ(versions.back().time, 1700000100);
  EXPECT_TRUE(versions.back().first);
  EXPECT_EQ(versions[1].time, 1700000500);
  // The branches before the join stay readable.
  EXPECT_EQ(std::system(("git --git-dir='" + store.Folder() +
                         "' for-each-ref refs/corvane/joined/ | grep -q 'controllers/DEMOLINE$'")
                            .c_str()),
            0);
  EXPECT_EQ(std::system(("git --git-dir='" + store.Folder() + "' fsck --strict --no-progress").c_str()), 0);
#ifdef CORVANE_ARCHIVE_TOOL
  const std::string listed = ArchiveHistory(folder);
  EXPECT_NE(listed.find("controllers/Press%201  Press 1  6 versions"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("DEMOLINE"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("%3A"), std::string::npos) << listed;
#endif
}

TEST(PlantJobs, ARenameOrANewSiteMovesTheBranchWithItsVersions) {
  JobFolder folder;
  const std::string card = folder.path() + "/card";
  fs::create_directories(card);
  std::ofstream(card + "/A.TXT") << "recipe 1\n";
  auto sim = StartAt(KController(card), 0);
  ASSERT_TRUE(sim);
  ASSERT_EQ(Corvane(folder, Job(sim->Port(0), {"/BACKUP"})).status, kExitSuccess);
  const HistoryStore store = HistoryStore::OpenExisting(folder.Data());
  const std::string first = store.Branches().at(0);
  const std::string firstId = store.Versions(first).at(0).commitId;

  plant::Inventory(folder.Data()).Rename("127.0.0.1:" + std::to_string(sim->Port(0)), "Press 9");
  std::ofstream(card + "/A.TXT") << "recipe 2\n";
  const JobRun renamed = Corvane(folder, Job(sim->Port(0), {"/BACKUP"}));
  ASSERT_EQ(renamed.status, kExitSuccess) << renamed.out << renamed.err;
  ASSERT_EQ(store.Branches(), std::vector<std::string>{"controllers/Press%209"});
  const auto versions = store.Versions("controllers/Press%209");
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions.back().commitId, firstId) << "a rename keeps the versions as they were";

  {
    plant::Inventory inventory(folder.Data());
    plant::NewController moved;
    moved.name = "Press 9";
    moved.site = "North";
    moved.reach = {"127.0.0.1", sim->Port(0), "", ""};
    inventory.Retire("Press 9");
    inventory.Import({moved}, 0);
  }
  std::ofstream(card + "/A.TXT") << "recipe 3\n";
  ASSERT_EQ(Corvane(folder, Job(sim->Port(0), {"/BACKUP"})).status, kExitSuccess);
  EXPECT_EQ(store.Branches(), std::vector<std::string>{"controllers/North/Press%209"});
  EXPECT_EQ(store.Versions("controllers/North/Press%209").size(), 3u);
}

TEST(PlantJobs, ASwappedControllerIsStoppedBeforeALoadUntilNewDeviceAcceptsIt) {
  JobFolder folder;
  const std::string card = folder.path() + "/card";
  fs::create_directories(card);
  auto sim = StartAt(KController(card), 0);
  ASSERT_TRUE(sim);
  const uint16_t port = sim->Port(0);
  ASSERT_EQ(Corvane(folder, Job(port, {"/BACKUP"})).status, kExitSuccess);
  sim.reset();

  // From here on a notify command hears of every job; each one that meets the other device tells it.
  const std::string told = folder.path() + "/told.jsonl";
  const std::string script = folder.path() + "/tell.sh";
  std::ofstream(script) << "#!/bin/sh\ncat >> '" << told << "'\necho >> '" << told << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  fs::create_directories(folder.path() + "/.config/Kelo");
  std::ofstream(folder.path() + "/.config/Kelo/Corvane.conf")
      << "[Software]\nKelo\\Utils\\Corvane\\Notify_Command=" << script << "\n";
  const auto identityEvents = [&told] {
    std::vector<json> events;
    std::istringstream lines(ReadAll(told));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && json::parse(line)["event"] == "identity") events.push_back(json::parse(line));
    return events;
  };

  const std::string requests = folder.path() + "/requests.jsonl";
  sim = StartAt(LController(), port, requests);
  ASSERT_TRUE(sim);
  const std::string message = "Another controller answers at 127.0.0.1:" + std::to_string(port) +
                              ": was CPU-K64 PUMPSTATION, now CPU-L128 PACKLINE";
  // A backup of a running plant is still taken, with a warning; the row records the change.
  const JobRun backup = Corvane(folder, Job(port, {"/BACKUP"}));
  ASSERT_EQ(backup.status, kExitSuccess) << backup.out << backup.err;
  EXPECT_NE(backup.out.find(message), std::string::npos) << backup.out;
  EXPECT_NE(plant::Inventory(folder.Data()).FindByReach({"127.0.0.1", port, "", ""})->fingerprintChange, "");
  const std::string archive = JobRecords(folder).back()["archive"]["path"];

  const struct {
    const char* what;
    std::vector<std::string> steps;
  } changing[] = {{"load", {"/LOAD", archive}}, {"restart", {"/RESTART", "COLD"}}, {"flash", {"/EEPROM"}}};
  for (const auto& c : changing) {
    SCOPED_TRACE(c.what);
    fs::remove(requests);
    const JobRun refused = Corvane(folder, Job(port, c.steps));
    EXPECT_EQ(refused.status, kExitOperationFailed) << refused.out << refused.err;
    EXPECT_NE(refused.err.find(message + "\n"), std::string::npos) << refused.err;
    std::istringstream log(ReadAll(requests));
    for (std::string line; std::getline(log, line);) {
      const int service = json::parse(line)["service"];
      // Only the search: the probe and the identification.
      EXPECT_TRUE(service == 255 || service == 0 || service == 1 || service == 2 || service == 10 ||
                  service == 11 || service == 35)
          << line;
    }
  }
  EXPECT_EQ(JobRecords(folder).back()["outcome"], "failed");

  const JobRun accepted = Corvane(folder, Job(port, {"/LOAD", archive, "/NEWDEVICE"}));
  EXPECT_EQ(accepted.status, kExitSuccess) << accepted.out << accepted.err;
  const auto row = plant::Inventory(folder.Data()).FindByReach({"127.0.0.1", port, "", ""});
  EXPECT_EQ(row->fingerprint.cpuType, "CPU-L128");
  EXPECT_EQ(row->fingerprintChange, "");
  // Accepted once, the new device is the controller's.
  EXPECT_EQ(Corvane(folder, Job(port, {"/RESTART", "COLD"})).status, kExitSuccess);

  // The backup, the three refused jobs and the accepting load each told it; the last restart did not.
  const std::vector<json> identity = identityEvents();
  EXPECT_EQ(identity.size(), 5u) << ReadAll(told);
  for (const json& event : identity) EXPECT_EQ(event["reason"], message) << event.dump();
}

TEST(PlantJobs, AFleetNameForAControllerThePlantNamesOtherwiseFailsItAndSendsNothing) {
  JobFolder folder;
  auto sim = StartExampleSimulator("series-k.json");
  ASSERT_TRUE(sim);
  {
    fs::create_directories(folder.Data());
    plant::Inventory inventory(folder.Data());
    plant::NewController press;
    press.name = "Press 1";
    press.reach = {"127.0.0.1", sim->Port(0), "", ""};
    inventory.Add(press, 0);
  }
  const JobRun run =
      Corvane(folder, {"/FLEET", FleetJob(folder, "Pump 2", sim->Port(0), {{"action", "backup"}})});
  EXPECT_EQ(run.status, kExitSomeFailed) << run.out << run.err;
  EXPECT_NE(run.out.find("Press 1"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Pump 2"), std::string::npos) << run.out;
  EXPECT_TRUE(sim->Requests().empty());
  EXPECT_FALSE(plant::Inventory(folder.Data()).FindByName("Pump 2"));
}

TEST(PlantJobs, EveryActiveRowStandsInTheMetricsAndARowLeftOutKeepsItsSeries) {
  JobFolder folder;
  auto sim = StartExampleSimulator("series-k.json");
  ASSERT_TRUE(sim);
  {
    fs::create_directories(folder.Data());
    plant::Inventory inventory(folder.Data());
    plant::NewController never;
    never.name = "Never 1";
    never.reach = {"10.0.0.9", 40001, "", ""};
    inventory.Add(never, 0);
    plant::NewController gone = never;
    gone.name = "Gone 1";
    gone.reach.port = 40002;
    inventory.Add(gone, 0);
    inventory.Retire("Gone 1");
  }
  const std::string metrics = folder.path() + "/corvane.prom";
  const JobRun run = Corvane(folder, Job(sim->Port(0), {"/BACKUP", "/METRICS", metrics}));
  ASSERT_EQ(run.status, kExitSuccess) << run.out << run.err;
  const std::string self = "127.0.0.1:" + std::to_string(sim->Port(0));
  std::string text = ReadAll(metrics);
  EXPECT_NE(text.find("corvane_backup_last_success_timestamp_seconds{controller=\"Never 1\"} 0\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Gone 1"), std::string::npos) << "a retired row leaves the metrics";
  EXPECT_NE(text.find("corvane_run_controllers{outcome=\"succeeded\"} 1\n"), std::string::npos) << text;
  const std::string series = "corvane_backup_last_success_timestamp_seconds{controller=\"" + self + "\"} ";
  const auto at = text.find(series);
  ASSERT_NE(at, std::string::npos) << text;
  const std::string line = text.substr(at, text.find('\n', at) - at + 1);
  EXPECT_NE(line, series + "0\n");

  // A run that leaves this controller out keeps its last backup.
  plant::Inventory(folder.Data()).Rename("Never 1", "Never 2");
  const JobRun other = Corvane(folder, {"/CONSOLE", "/IP", "127.0.0.1", "/PORT", "1", "/TIMEOUT", "100",
                                        "/BACKUP", "/METRICS", metrics});
  EXPECT_EQ(other.status, kExitDeviceNotFound);
  const std::string kept = ReadAll(metrics);
  EXPECT_NE(kept.find(line), std::string::npos) << kept;
  EXPECT_NE(kept.find("{controller=\"Never 2\"} 0\n"), std::string::npos) << kept;
}

TEST(PlantJobs, TheLatestBackupIsTheControllersOwnWithTwoControllersAtOneAddress) {
  JobFolder folder;
  auto k64 = StartAt(KController(""), 0);
  auto l128 = StartAt(LController(), 0);
  ASSERT_TRUE(k64 && l128);
  ASSERT_EQ(Corvane(folder, Job(k64->Port(0), {"/BACKUP"})).status, kExitSuccess);
  const std::string own = JobRecords(folder).back()["archive"]["path"];
  ASSERT_EQ(Corvane(folder, Job(l128->Port(0), {"/BACKUP"})).status, kExitSuccess);
  const std::string other = JobRecords(folder).back()["archive"]["path"];
  ASSERT_NE(own, other);
  EXPECT_EQ(LatestBackupOfController(folder.Data(), "127.0.0.1", k64->Port(0)), own);
  EXPECT_EQ(LatestBackupOfController(folder.Data(), "127.0.0.1", l128->Port(0)), other);
  // Without the inventory the records still tell them apart by their port.
  fs::remove(folder.Data() + "Plant.db");
  EXPECT_EQ(LatestBackupOfController(folder.Data(), "127.0.0.1", k64->Port(0)), own);
  EXPECT_FALSE(LatestBackupOfController(folder.Data(), "127.0.0.1", 1));
}

TEST(PlantJobs, AnInventoryThatCannotBeOpenedLosesNoJob) {
  JobFolder folder;
  auto sim = StartExampleSimulator("series-k.json");
  ASSERT_TRUE(sim);
  fs::create_directories(folder.Data());
  std::ofstream(folder.Data() + "Plant.db") << std::string(8192, 'x');
  const JobRun run = Corvane(folder, Job(sim->Port(0), {"/BACKUP"}));
  EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
  EXPECT_NE(run.out.find("the plant inventory " + folder.Data() + "Plant.db is not used for this job: "),
            std::string::npos)
      << run.out;
  const auto records = JobRecords(folder);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["outcome"], "succeeded");
  EXPECT_EQ(ReadAll(folder.Data() + "Plant.db"), std::string(8192, 'x'))
      << "the damaged file is left as it is";
}

}  // namespace
}  // namespace corvane::test
