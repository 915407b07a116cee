// The backup history of console jobs, through the executable against the simulator: each backup a
// version on the controller's branch, an unchanged one none, the versions read back with
// corvane-archive and loaded again; a history that cannot be written never fails the backup.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "JobRun.h"
#include "SimSupport.h"
#include "history/HistoryStore.h"
#include "jobs/ExitCodes.h"
#include "plcsim/Simulator.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::vector<std::string> BackupAt(uint16_t port) {
  return {"/CONSOLE", "/IP", "127.0.0.1", "/PORT", std::to_string(port), "/TIMEOUT", "300", "/BACKUP"};
}

// The job record's lines, oldest first.
std::vector<json> JobRecords(const JobFolder& folder) {
  std::vector<json> lines;
  std::istringstream in(ReadAll(folder.Data() + "JOBS.JSONL"));
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

// The settings file a user would have, with `lines` in the settings group.
void WriteSettings(const JobFolder& folder, const std::vector<std::string>& lines) {
  fs::create_directories(folder.path() + "/.config/Kelo");
  std::ofstream out(folder.path() + "/.config/Kelo/Corvane.conf");
  out << "[Software]\n";
  for (const auto& line : lines) out << "Kelo\\Utils\\Corvane\\" << line << "\n";
}

#ifdef CORVANE_ARCHIVE_TOOL
// corvane-archive with `arguments` (each quoted), its standard output and exit status.
JobRun ArchiveTool(const JobFolder& folder, const std::string& arguments) {
  const std::string out = folder.path() + "/tool.txt";
  JobRun run;
  const int raw = std::system(("'" CORVANE_ARCHIVE_TOOL "' " + arguments + " >'" + out + "' 2>&1").c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = ReadAll(out);
  return run;
}
#endif

TEST(BackupHistory, EachChangedBackupIsAVersionAndAnUnchangedOneIsNone) {
  JobFolder folder;
  const std::string card = folder.path() + "/card";
  fs::create_directories(card);
  std::ofstream(card + "/A.TXT") << "recipe 1\nspeed 40\n";
  auto sim =
      StartExampleSimulator("series-k.json", [&](plcsim::ControllerConfig& c) { c.cardFolder = card; });
  ASSERT_TRUE(sim);
  const std::string address = "127.0.0.1:" + std::to_string(sim->Port(0));

  ASSERT_EQ(Corvane(folder, BackupAt(sim->Port(0))).status, kExitSuccess);
  std::ofstream(card + "/A.TXT") << "recipe 1\nspeed 45\n";
  const JobRun second = Corvane(folder, BackupAt(sim->Port(0)));
  ASSERT_EQ(second.status, kExitSuccess) << second.out << second.err;
  EXPECT_NE(second.out.find("History: controllers/127.0.0.1%3A" + std::to_string(sim->Port(0))),
            std::string::npos)
      << second.out;
  std::vector<std::string> withMetrics = BackupAt(sim->Port(0));
  withMetrics.insert(withMetrics.end(), {"/METRICS", "corvane.prom"});
  const JobRun third = Corvane(folder, withMetrics);
  ASSERT_EQ(third.status, kExitSuccess) << third.out << third.err;
  const std::string metrics = ReadAll(folder.path() + "/corvane.prom");
  const std::string label = "{controller=\"" + address + "\"}";
  EXPECT_NE(metrics.find("corvane_backup_last_success_timestamp_seconds" + label + " "), std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find("corvane_backup_changed" + label + " 0\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("corvane_job_outcome{controller=\"" + address + "\",outcome=\"succeeded\"} 1\n"),
            std::string::npos)
      << metrics;

  const auto records = JobRecords(folder);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["changedSinceLast"], "first");
  EXPECT_EQ(records[1]["changedSinceLast"], "//A.TXT");
  EXPECT_EQ(records[2]["changedSinceLast"].get<std::string>().rfind("unchanged since ", 0), 0u) << records[2];
  EXPECT_EQ(records[2]["history"]["committed"], false);
  EXPECT_EQ(records[2]["history"]["commit"], records[1]["history"]["commit"]);

  const HistoryStore store = HistoryStore::OpenExisting(folder.Data());
  const std::string branch = store.FindBranch(address);
  const auto versions = store.Versions(branch);
  ASSERT_EQ(versions.size(), 2u) << "the unchanged third backup adds no version";
  EXPECT_EQ(versions[0].commitId, records[1]["history"]["commit"]);
  EXPECT_EQ(versions[0].archiveSha256, records[1]["archive"]["sha256"]);
  EXPECT_EQ(versions[0].programName, "PUMPSTATION");
  EXPECT_EQ(versions[0].outcome, "succeeded");
  EXPECT_TRUE(versions[1].first);
  EXPECT_EQ(std::system(("git --git-dir='" + store.Folder() + "' fsck --strict --no-progress").c_str()), 0);

#ifdef CORVANE_ARCHIVE_TOOL
  const std::string data = "'" + folder.Data() + "' '" + address + "'";
  const JobRun listed = ArchiveTool(folder, "history " + data);
  EXPECT_EQ(listed.status, 0) << listed.out;
  EXPECT_NE(listed.out.find("2 versions"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("//A.TXT"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("first"), std::string::npos) << listed.out;

  const std::string first = versions[1].commitId, last = versions[0].commitId;
  const JobRun diff = ArchiveTool(folder, "history " + data + " --diff " + first.substr(0, 8) + " " + last);
  EXPECT_EQ(diff.status, kExitDiffers) << diff.out;
  EXPECT_NE(diff.out.find("-speed 40"), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find("+speed 45"), std::string::npos) << diff.out;

  // The first version, exported, loads and verifies: the card file is back as it was.
  const std::string exported = folder.path() + "/FIRST.ZIP";
  const JobRun exportRun =
      ArchiveTool(folder, "history " + data + " --export " + first + " '" + exported + "'");
  ASSERT_EQ(exportRun.status, 0) << exportRun.out;
  const JobRun load = Corvane(folder, {"/CONSOLE", "/IP", "127.0.0.1", "/PORT", std::to_string(sim->Port(0)),
                                       "/TIMEOUT", "300", "/LOAD", exported});
  EXPECT_EQ(load.status, kExitSuccess) << load.out << load.err;
  EXPECT_NE(load.out.find(">> VERIFYING PROJECT\n"), std::string::npos) << load.out;
  EXPECT_EQ(ReadAll(card + "/A.TXT"), "recipe 1\nspeed 40\n");
#endif
}

TEST(BackupHistory, SwitchedOffOrUnwritableTheBackupStillSucceeds) {
  struct Case {
    const char* what;
    std::vector<std::string> settings;
    bool recorded;  // the record has a history entry
  };
  const std::vector<Case> cases = {
      {"empty setting: off", {"History_Folder="}, false},
      {"a file where the repository should be", {"History_Folder=blocked"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JobFolder folder;
    WriteSettings(folder, c.settings);
    fs::create_directories(folder.Data());
    std::ofstream(folder.Data() + "blocked") << "not a repository";
    fs::create_directories(folder.path() + "/card");
    auto sim = StartExampleSimulator(
        "series-k.json", [&](plcsim::ControllerConfig& cfg) { cfg.cardFolder = folder.path() + "/card"; });
    ASSERT_TRUE(sim);
    const JobRun run = Corvane(folder, BackupAt(sim->Port(0)));
    EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
    EXPECT_FALSE(fs::exists(folder.Data() + "History"));
    const auto records = JobRecords(folder);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["outcome"], "succeeded");
    EXPECT_TRUE(records[0]["changedSinceLast"].is_null()) << records[0];
    EXPECT_EQ(records[0]["history"].is_object(), c.recorded) << records[0];
    if (c.recorded) {
      EXPECT_FALSE(records[0]["history"]["error"].get<std::string>().empty());
      EXPECT_NE(run.out.find("History: the backup was not recorded in " + folder.Data() + "blocked/"),
                std::string::npos)
          << run.out;
    }
  }
}

}  // namespace
}  // namespace corvane::test
