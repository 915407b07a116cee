// The data folder's upkeep through corvane-archive maintain, against fleet runs on the simulator:
// old runs go but those holding a controller's newest successful backup; JOBS.JSONL moves to
// compressed parts that the history's readers, a notification's past and /RESUME still read; and
// an upkeep beside a running fleet loses nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "JobRun.h"
#include "SimSupport.h"
#include "history/HistoryStore.h"
#include "jobs/ExitCodes.h"
#include "jobs/JobHistory.h"
#include "plcsim/Simulator.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

#ifdef CORVANE_ARCHIVE_TOOL
// Maintain runs the archive tool's maintain subcommand on the folder's data directory through the
// shell. Standard output and errors both go to maintain.txt inside the folder. The options string
// is pasted in unquoted, so several flags can be passed as one string, such as "--rotate-jobs 0
// --keep-runs 1".
JobRun Maintain(const JobFolder& folder, const std::string& options) {
  const std::string out = folder.path() + "/maintain.txt";
  JobRun run;
  const int raw = std::system(
      ("'" CORVANE_ARCHIVE_TOOL "' maintain '" + folder.Data() + "' " + options + " >'" + out + "' 2>&1")
          .c_str());
  // std::system returns a wait status. WIFEXITED separates a normal exit from death by a signal,
  // and a signal is reported as -1, a value WEXITSTATUS cannot yield because it gives 0 to 255.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  // The output file is read only after the command has returned, so run.out holds everything the
  // tool printed and can be shown in the failure messages below.
  run.out = ReadAll(out);
  return run;
}

// `count` controllers of the series K example, named C1, C2, ...
std::unique_ptr<plcsim::Simulator> Controllers(int count) {
  // The example configuration is read and its first controller is used as a model with a 4096-byte
  // databox. The controller list is then replaced by `count` copies that differ only in name. If
  // the example file cannot be read, nullptr is returned, which the tests catch with
  // ASSERT_TRUE(sim).
  plcsim::SimulatorConfig config;
  std::string error;
  if (!plcsim::ReadConfigFile(ExamplePath("series-k.json"), config, error)) return nullptr;
  // at(0) throws if the example lists no controllers.
  plcsim::ControllerConfig model = config.controllers.at(0);
  model.databoxBytes = 4096;
  config.controllers.clear();
  for (int i = 0; i < count; ++i) {
    // These names match the ones WriteJob puts in the job, so simulator index i is job controller
    // C(i+1).
    model.name = "C" + std::to_string(i + 1);
    config.controllers.push_back(model);
  }
  return StartSimulator(config);
}

// Writes a backup job for the first `count` simulated controllers. Each one is addressed on
// loopback at the port the simulator gave it, and the job uses a 300 ms timeout.
std::string WriteJob(const JobFolder& folder, const plcsim::Simulator& sim, int count) {
  json job = {{"action", "backup"}, {"timeoutMs", 300}, {"controllers", json::array()}};
  for (int i = 0; i < count; ++i)
    job["controllers"].push_back(
        {{"name", "C" + std::to_string(i + 1)}, {"address", "127.0.0.1"}, {"port", sim.Port(i)}});
  const std::string path = folder.path() + "/job.json";
  // The temporary ofstream is flushed and closed at the end of this statement, so the job is
  // complete on disk before its path is returned and run.
  std::ofstream(path) << job.dump();
  return path;
}

// Lists the entries directly under the data folder's Fleet directory, one per fleet run. std::set
// keeps the names in lexical order.
std::set<std::string> RunFolders(const JobFolder& folder) {
  std::set<std::string> runs;
  for (const auto& e : fs::directory_iterator(folder.Data() + "Fleet"))
    runs.insert(e.path().filename().string());
  return runs;
}

// Every run folder last written a month ago.
void AgeRuns(const JobFolder& folder) {
  // 30 days of 86400 seconds is 2592000 seconds before now, well past the 7-day limit used below.
  const std::time_t old = std::time(nullptr) - 30 * 86400;
  const utimbuf times{old, old};
  for (const auto& e : fs::directory_iterator(folder.Data() + "Fleet"))
    ASSERT_EQ(::utime(e.path().c_str(), &times), 0);
}

TEST(Upkeep, OldRunsGoButThoseHoldingAControllersNewestBackup) {
  JobFolder folder;
  auto sim = Controllers(2);
  ASSERT_TRUE(sim);
  // The same argument list, /FLEET followed by the job path, is used for every run below.
  const std::vector<std::string> fleet = {"/FLEET", WriteJob(folder, *sim, 2)};
  plcsim::Faults silent;
  // dropEveryNth = 1 drops every request, so a controller with these faults never answers.
  silent.dropEveryNth = 1;
  // Run 1: both; runs 2 and 3: C1 only, C2 answers nothing.
  ASSERT_EQ(Corvane(folder, fleet).status, kExitSuccess);
  // Index 1 is the second controller, C2.
  sim->controller(1).SetFaults(silent);
  // With one of the two controllers failing, the run ends with kExitSomeFailed rather than
  // outright failure.
  ASSERT_EQ(Corvane(folder, fleet).status, kExitSomeFailed);
  ASSERT_EQ(Corvane(folder, fleet).status, kExitSomeFailed);
  const std::set<std::string> runs = RunFolders(folder);
  ASSERT_EQ(runs.size(), 3u);
  // The expectations below rely on the run folders' names sorting in the order the runs were made,
  // so that ordered[0] is run 1 and ordered[2] is run 3.
  const std::vector<std::string> ordered(runs.begin(), runs.end());

  // Young runs stay.
  JobRun kept = Maintain(folder, "--keep-runs 7");
  ASSERT_EQ(kept.status, kExitSuccess) << kept.out;
  EXPECT_EQ(RunFolders(folder).size(), 3u) << kept.out;

  // After aging, all three runs are past the 7-day limit. Only run 2 holds neither controller's
  // newest successful backup: C1's newest is in run 3, and C2's only one is in run 1.
  AgeRuns(folder);
  const JobRun maintained = Maintain(folder, "--keep-runs 7");
  ASSERT_EQ(maintained.status, kExitSuccess) << maintained.out;
  EXPECT_EQ(RunFolders(folder), (std::set<std::string>{ordered[0], ordered[2]}))
      << "run 1 holds C2's newest backup, run 3 C1's" << maintained.out;
  // The summary counts match the folders: 3 runs, 1 removed, 2 kept.
  EXPECT_NE(maintained.out.find("1 runs older than 7 days removed, 2 kept"), std::string::npos)
      << maintained.out;

  // A limit of 0 days is rejected as a usage error rather than removing everything.
  const JobRun refused = Maintain(folder, "--keep-runs 0");
  EXPECT_EQ(refused.status, kExitUsage) << refused.out;
}

TEST(Upkeep, RotatedRecordsAreStillReadByTheHistoryTheNotificationsAndResume) {
  JobFolder folder;
  auto sim = Controllers(2);
  ASSERT_TRUE(sim);
  const std::string job = WriteJob(folder, *sim, 2);
  plcsim::Faults silent;
  silent.dropEveryNth = 1;
  // C2 is silent from the first run, so that run records a failure for C2 and a success for C1.
  sim->controller(1).SetFaults(silent);
  ASSERT_EQ(Corvane(folder, {"/FLEET", job}).status, kExitSomeFailed);
  // Without options, the JOBS.JSONL of a single run is left unrotated, as the next check shows.
  const JobRun small = Maintain(folder, "");
  ASSERT_EQ(small.status, kExitSuccess) << small.out;
  EXPECT_FALSE(fs::exists(folder.Data() + "JOBS.1.jsonl.gz")) << "a small file stays as it is";
  // --rotate-jobs 0 rotates whatever the size. The records move to JOBS.1.jsonl.gz and the current
  // file is left empty.
  ASSERT_EQ(Maintain(folder, "--rotate-jobs 0").status, kExitSuccess);
  ASSERT_TRUE(fs::exists(folder.Data() + "JOBS.1.jsonl.gz"));
  EXPECT_EQ(fs::file_size(folder.Data() + "JOBS.JSONL"), 0u);

  // C2 comes back: its failure, read from the older part, makes this a recovery; the run resumed
  // from the former one leaves C1 out.
  sim->controller(1).SetFaults({});
  const std::string told = folder.path() + "/told.json";
  // The notify script appends whatever it receives on standard input to told.json, and owner_all
  // makes it executable. The job file is then rewritten with the script's path under "notify".
  std::ofstream(folder.path() + "/.notify.sh") << "#!/bin/sh\ncat >> '" << told << "'\n";
  fs::permissions(folder.path() + "/.notify.sh", fs::perms::owner_all);
  json withNotify = json::parse(ReadAll(job));
  withNotify["notify"] = folder.path() + "/.notify.sh";
  std::ofstream(job) << withNotify.dump();
  // /RESUME LAST resumes from the previous run, whose records now exist only in the compressed
  // part. C1 succeeded there, so it is skipped.
  const JobRun resumed = Corvane(folder, {"/FLEET", job, "/RESUME", "LAST"});
  ASSERT_EQ(resumed.status, kExitSuccess) << resumed.out << resumed.err;
  EXPECT_NE(resumed.out.find("skipped: done in the run of"), std::string::npos) << resumed.out;
  // Parsing the whole file as one JSON value expects exactly one notification so far, the recovery
  // of C2.
  EXPECT_EQ(json::parse(ReadAll(told))["event"], "recovered");
  // A second rotation continues the numbering with JOBS.2.jsonl.gz rather than overwriting part 1.
  ASSERT_EQ(Maintain(folder, "--rotate-jobs 0").status, kExitSuccess);
  ASSERT_TRUE(fs::exists(folder.Data() + "JOBS.2.jsonl.gz"));
  // This third run writes into the freshly emptied JOBS.JSONL.
  ASSERT_EQ(Corvane(folder, {"/FLEET", job}).status, kExitSuccess);

  // Every record, in order, across the two parts and the current file.
  const JobHistory history = ReadJobHistory(folder.Data() + "JOBS.JSONL");
  EXPECT_TRUE(history.error.empty()) << history.error;
  ASSERT_EQ(history.entries.size(), 6u);
  std::vector<int> lines;
  // Sorted, the line numbers must run 1 to 6, so numbering continues across the parts with no gap
  // or repeat.
  for (const auto& entry : history.entries) lines.push_back(entry.line);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  // Record 1 was written by the first run and now lies in the oldest part, JOBS.1.jsonl.gz.
  const auto first = ReadJobRecord(folder.Data() + "JOBS.JSONL", 1);
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["action"], "backup");
  const auto last = ReadJobRecord(folder.Data() + "JOBS.JSONL", 6);
  ASSERT_TRUE(last);
}

// A maintenance run beside a fleet's backups: every backup's record and version is there after.
TEST(Upkeep, AnUpkeepBesideARunningFleetLosesNothing) {
  JobFolder folder;
  // Eight controllers run four at a time, so the fleet is still busy while the maintains run.
  constexpr int kCount = 8;
  auto sim = Controllers(kCount);
  ASSERT_TRUE(sim);
  const std::string job = WriteJob(folder, *sim, kCount);
  // Every register change a version: the second run writes into the history too.
  fs::create_directories(folder.path() + "/.config/Kelo");
  std::ofstream(folder.path() + "/.config/Kelo/Corvane.conf")
      << "[Software]\nKelo\\Utils\\Corvane\\History_Data=every\n";
  ASSERT_EQ(Corvane(folder, {"/FLEET", job, "/PARALLEL", "4"}).status, kExitSuccess);
  // Two bytes are written at offset 0 of area 3, the second being the controller's index. Each
  // controller's registers therefore differ from the first run and from every other controller.
  for (int i = 0; i < kCount; ++i)
    ASSERT_TRUE(sim->controller(i).PokeArea(3, 0, {0x12, static_cast<uint8_t>(i)}));
  std::vector<int> upkeep;
  const JobRun second =
      Corvane(folder, {"/FLEET", job, "/PARALLEL", "4"}, {}, [&](pid_t, const std::string&) {
        for (int n = 0; n < 4; ++n)
          upkeep.push_back(Maintain(folder, "--rotate-jobs 0 --keep-runs 1").status);
      });
  ASSERT_EQ(second.status, kExitSuccess) << second.out << second.err;
  // All four maintains must exit successfully, even though they run beside the fleet.
  EXPECT_EQ(upkeep, std::vector<int>(4, kExitSuccess));

  // Two runs of eight controllers make 16 records. They must all be found across the current file
  // and every part the concurrent rotations made.
  EXPECT_EQ(ReadJobHistory(folder.Data() + "JOBS.JSONL").entries.size(), 2u * kCount);
  const HistoryStore store = HistoryStore::OpenExisting(folder.Data());
  // The store must hold one branch per controller.
  ASSERT_EQ(store.Branches().size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    // Each controller has two versions, one per run, since the second run saw changed registers.
    EXPECT_EQ(store.Versions("controllers/C" + std::to_string(i + 1)).size(), 2u);
  }
  // git fsck --strict on the history store's git directory returns 0 only if the repository is
  // intact after the concurrent upkeep.
  EXPECT_EQ(std::system(("git --git-dir='" + store.Folder() + "' fsck --strict --no-progress").c_str()), 0);
}
#endif

}  // namespace
}  // namespace corvane::test
