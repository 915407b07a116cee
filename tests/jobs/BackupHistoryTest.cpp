// The backup history of console jobs, through the executable against the simulator: each backup a
// version on the controller's branch, an unchanged one none, the versions read back with
// corvane-archive and loaded again; a history that cannot be written never fails the backup.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "JobRecords.h"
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

// Registers change with every cycle of a plant: such a change alone becomes a version as
// History_Data says, and goes in with the next version that is made.
TEST(BackupHistory, ARegisterChangeAloneIsKeptAsTheSettingSaysAndACardChangeAlways) {
  struct Case {
    const char* what;
    std::vector<std::string> settings;
    bool kept;
    const char* changed;
  };
  const std::vector<Case> cases = {
      {"the default: once a day", {}, false, "registers (not kept: data changes are kept once a day)"},
      {"every backup", {"History_Data=every"}, true, "registers"},
      {"never", {"History_Data=never"}, false, "registers (not kept: data changes are never kept)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JobFolder folder;
    WriteSettings(folder, c.settings);
    const std::string card = folder.path() + "/card";
    fs::create_directories(card);
    std::ofstream(card + "/A.TXT") << "recipe 1\n";
    auto sim =
        StartExampleSimulator("series-k.json", [&](plcsim::ControllerConfig& cfg) { cfg.cardFolder = card; });
    ASSERT_TRUE(sim);
    const auto day = std::time(nullptr) / 86400;
    ASSERT_EQ(Corvane(folder, BackupAt(sim->Port(0))).status, kExitSuccess);
    ASSERT_TRUE(sim->controller(0).PokeArea(3, 0, {0x12, 0x34}));
    ASSERT_EQ(Corvane(folder, BackupAt(sim->Port(0))).status, kExitSuccess);
    std::ofstream(card + "/A.TXT") << "recipe 2\n";
    ASSERT_EQ(Corvane(folder, BackupAt(sim->Port(0))).status, kExitSuccess);
    if (std::time(nullptr) / 86400 != day) GTEST_SKIP() << "the backups crossed midnight (UTC)";

    const auto records = JobRecords(folder);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["history"]["changeKinds"], json({"program", "card", "data"}));
    EXPECT_EQ(records[1]["history"]["committed"], c.kept);
    EXPECT_EQ(records[1]["changedSinceLast"], c.changed);
    EXPECT_EQ(records[1]["history"]["changeKinds"], json({"data"}));
    EXPECT_EQ(records[2]["history"]["committed"], true);
    EXPECT_EQ(records[2]["changedSinceLast"], c.kept ? "//A.TXT" : "registers, //A.TXT");
  }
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

// A job killed while git moved its branch leaves "<branch>.lock" behind, which libgit2 takes for a
// writer at work: without its removal every later backup of that controller would miss the history.
TEST(BackupHistory, ALockLeftByAKilledJobIsRemovedAndTheBackupRecorded) {
  JobFolder folder;
  const std::string card = folder.path() + "/card";
  fs::create_directories(card);
  std::ofstream(card + "/A.TXT") << "recipe 1\n";
  auto sim =
      StartExampleSimulator("series-k.json", [&](plcsim::ControllerConfig& c) { c.cardFolder = card; });
  ASSERT_TRUE(sim);
  ASSERT_EQ(Corvane(folder, BackupAt(sim->Port(0))).status, kExitSuccess);
  const HistoryStore store = HistoryStore::OpenExisting(folder.Data());
  const std::string branch = store.FindBranch("127.0.0.1:" + std::to_string(sim->Port(0)));
  const std::string lock = store.Folder() + "refs/heads/" + branch + ".lock";
  // What a writer killed in the middle of the move leaves: the new target, half written.
  std::ofstream(lock) << "3f2a";

  std::ofstream(card + "/A.TXT") << "recipe 2\n";
  const JobRun run = Corvane(folder, BackupAt(sim->Port(0)));
  EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
  EXPECT_NE(run.out.find(">> History: a lock left by a job that ended was removed: " + lock + "\n"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(lock));
  const auto records = JobRecords(folder);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1]["history"]["committed"], true) << records[1]["history"];
  EXPECT_TRUE(records[1]["history"]["error"].is_null()) << records[1]["history"];
  EXPECT_EQ(records[1]["changedSinceLast"], "//A.TXT");
  EXPECT_EQ(records[1]["warnings"], json::array());
  EXPECT_EQ(store.Versions(branch).size(), 2u);
}

// The backup stands when the history cannot take it, but the job says so where it is watched: a
// warning in the log, in the record, and in the monitoring file.
TEST(BackupHistory, AHistoryThatCannotBeWrittenIsAWarningOfTheJobAndItsMetrics) {
  JobFolder folder;
  WriteSettings(folder, {"History_Folder=blocked"});
  fs::create_directories(folder.Data());
  std::ofstream(folder.Data() + "blocked") << "not a repository";
  fs::create_directories(folder.path() + "/card");
  auto sim = StartExampleSimulator(
      "series-k.json", [&](plcsim::ControllerConfig& cfg) { cfg.cardFolder = folder.path() + "/card"; });
  ASSERT_TRUE(sim);
  std::vector<std::string> arguments = BackupAt(sim->Port(0));
  arguments.insert(arguments.end(), {"/METRICS", "corvane.prom"});
  const JobRun run = Corvane(folder, arguments);
  EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
  const std::string warning = "History: the backup was not recorded in " + folder.Data() + "blocked/";
  EXPECT_NE(run.out.find(">> ***** WARNING: " + warning), std::string::npos) << run.out;
  const auto records = JobRecords(folder);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["outcome"], "succeeded");
  ASSERT_EQ(records[0]["warnings"].size(), 1u) << records[0];
  EXPECT_EQ(records[0]["warnings"][0].get<std::string>().rfind(warning, 0), 0u) << records[0]["warnings"];
  const std::string metrics = ReadAll(folder.path() + "/corvane.prom");
  EXPECT_NE(
      metrics.find("corvane_job_warnings{controller=\"127.0.0.1:" + std::to_string(sim->Port(0)) + "\"} 1\n"),
      std::string::npos)
      << metrics;
}

// Whether `pid` has a descriptor open on `path`.
bool HoldsOpen(pid_t pid, const std::string& path) {
  std::error_code error;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    if (fs::read_symlink(fd.path(), unreadable) == path) return true;
  }
  return false;
}

// Another writer holds the history's lock for long: a stop request must not wait for it.
TEST(BackupHistory, TermWhileWaitingForTheHistorysLockEndsTheJobThere) {
  JobFolder folder;
  fs::create_directories(folder.path() + "/card");
  auto sim = StartExampleSimulator(
      "series-k.json", [&](plcsim::ControllerConfig& cfg) { cfg.cardFolder = folder.path() + "/card"; });
  ASSERT_TRUE(sim);
  ASSERT_EQ(Corvane(folder, BackupAt(sim->Port(0))).status, kExitSuccess);
  const std::string lockPath = HistoryStore::OpenExisting(folder.Data()).Folder() + "corvane-writer.lock";
  const int held = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  // The first backup's output must not be taken for this one's.
  fs::remove(folder.path() + "/stdout.txt");
  bool endedWhileHeld = false;
  const JobRun run = Corvane(folder, BackupAt(sim->Port(0)), {}, [&](pid_t pid, const std::string& outFile) {
    // The backup is written (so the child is the job, not a fork that still holds the test's
    // descriptors), and the job has the lock file open: it waits for the lock.
    for (int i = 0; i < 3000 && (ReadAll(outFile).find("ARCHIVING BACKUP") == std::string::npos ||
                                 !HoldsOpen(pid, lockPath));
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGTERM);
    // Given half a minute, far more than a job needs to end; without the stop it would wait for the
    // lock for ever, and the test lets go of the lock only afterwards.
    for (int i = 0; i < 600 && !endedWhileHeld; ++i) {
      siginfo_t info{};
      endedWhileHeld = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                       info.si_pid == pid;
      if (!endedWhileHeld) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  ::close(held);
  EXPECT_TRUE(endedWhileHeld) << run.out << run.err;
  EXPECT_EQ(run.status, kExitTerminated) << run.out << run.err;
  const auto records = JobRecords(folder);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1]["outcome"], "canceled");
  EXPECT_NE(records[1]["history"]["error"].get<std::string>().find("Stopped while waiting for the lock"),
            std::string::npos)
      << records[1]["history"];
  EXPECT_TRUE(fs::exists(records[1]["archive"]["path"].get<std::string>())) << "the backup stands";
}

}  // namespace
}  // namespace corvane::test
