// Fleet runs of the corvane executable against one simulator with twelve controllers on loopback,
// each on its own port: what each controller ends up with, the run's files, the exit status, a
// resumed run, a plan that only reads, and the job files that are refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "JobRun.h"
#include "SimSupport.h"
#include "history/HistoryStore.h"
#include "jobs/ExitCodes.h"
#include "jobs/JobRecord.h"
#include "plcsim/Simulator.h"
#include "projects/KeloProject.h"
#include "route/Sha256.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The fleet size shared by the fixture and the tests; the few tests that use fewer controllers
// pass their own count to WriteJobOf, so the simulator always holds twelve.
constexpr int kControllers = 12;

// Pads to two digits so that names sort as numbers do: i = 0 gives PLC01, i = 8 gives PLC09, i = 9
// gives PLC10 and i = 11 gives PLC12. The std::map results that the tests iterate are then in
// controller order.
std::string Name(int i) {
  return "PLC" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1);
}

// Twelve series K controllers, all with the same program (so that their backups would share a
// name within a second), each with a memory card of its own content.
class FleetRun : public testing::Test {
 protected:
  // Each card gets an ID.TXT of its own length: the name line, then 300 × (i + 1) 'x' characters,
  // so 300 for PLC01 and 3600 for PLC12. A mix-up between two cards' contents would then show in
  // the byte-for-byte checks.
  void SetUp() override {
    for (int i = 0; i < kControllers; ++i) {
      const std::string card = folder_.path() + "/cards/" + Name(i);
      fs::create_directories(card);
      std::ofstream(card + "/ID.TXT") << "controller " << Name(i) << "\n" << std::string(300 * (i + 1), 'x');
    }
    // The default start; tests that need other faults or another series call StartControllers
    // again, which replaces this simulator.
    StartControllers("requests.jsonl");
  }

  // One simulator with the twelve controllers on their cards; `requestLog` is a name in the folder.
  void StartControllers(const std::string& requestLog,
                        const std::function<void(int, plcsim::ControllerConfig&)>& adjust = nullptr) {
    // The old simulator is released before the new one starts, so only one is alive at a time and
    // Port(i) and Requests() refer to the new one.
    sim_.reset();
    plcsim::SimulatorConfig config;
    std::string error;
    // The example configuration gives the template controller; a failure here ends only this
    // helper and leaves sim_ empty.
    ASSERT_TRUE(plcsim::ReadConfigFile(ExamplePath("series-k.json"), config, error)) << error;
    // at(0) throws if the example lists no controller; every controller below is a copy of this
    // first one.
    plcsim::ControllerConfig model = config.controllers.at(0);
    // Twelve databoxes of the example's size are most of a run's requests, and no test here is about them.
    model.databoxBytes = 4096;
    // The example's own controller list is dropped, so the simulator holds exactly kControllers
    // entries, indexed as Name(i).
    config.controllers.clear();
    for (int i = 0; i < kControllers; ++i) {
      plcsim::ControllerConfig c = model;
      c.name = Name(i);
      c.cardFolder = folder_.path() + "/cards/" + Name(i);
      // adjust runs after name and card are set, so a test can change faults, series or timings
      // per index and could even override those two.
      if (adjust) adjust(i, c);
      config.controllers.push_back(c);
    }
    // The request log is a file in the test folder; using a new file name gives a log that holds
    // only the new simulator's requests.
    config.requestLog = folder_.path() + "/" + requestLog;
    sim_ = StartSimulator(config);
    ASSERT_TRUE(sim_);
  }

  // The job file: every controller once, with `extra` entries appended.
  std::string WriteJob(const json& head, const json& extra = json::array()) {
    // head is copied, so timeoutMs and controllers always replace whatever the caller put under
    // those keys.
    json job = head;
    // A short timeout keeps the silent-controller tests quick; each unanswered request costs about
    // this much.
    job["timeoutMs"] = 300;
    job["controllers"] = json::array();
    for (int i = 0; i < kControllers; ++i)
      job["controllers"].push_back({{"name", Name(i)}, {"address", "127.0.0.1"}, {"port", sim_->Port(i)}});
    // Extra entries come after the twelve, so a duplicate of PLC01 is seen only after PLC01 itself
    // has been listed.
    for (const auto& entry : extra) job["controllers"].push_back(entry);
    // Every call writes the same job.json, so later calls overwrite earlier jobs while the path
    // stays equal; /RESUME last matches runs by this path.
    const std::string path = folder_.path() + "/job.json";
    std::ofstream(path) << job.dump(2);
    return path;
  }

  // The folder of the latest run.
  std::string RunFolder() const {
    // A sorted set: the lexically greatest path is taken as the latest, which holds only if run
    // folder names sort in the order the runs began.
    std::set<std::string> runs;
    // directory_iterator throws if the Fleet folder does not exist yet, so this is called only
    // after a run has made it.
    for (const auto& e : fs::directory_iterator(folder_.Data() + "Fleet")) runs.insert(e.path().string());
    // An existing but empty Fleet folder yields "", and callers then append file names to an empty
    // prefix.
    return runs.empty() ? std::string() : *runs.rbegin() + "/";
  }

  // Reads results.jsonl of a run into a map keyed by the "name" field; a later line with the same
  // name replaces an earlier one, and the map's size is the number of distinct names.
  std::map<std::string, json> Results(const std::string& runFolder) const {
    std::map<std::string, json> lines;
    std::istringstream in(ReadAll(runFolder + "results.jsonl"));
    for (std::string line; std::getline(in, line);) {
      // json::parse throws on a malformed line, which fails the test at that point rather than
      // skipping the line.
      const json parsed = json::parse(line);
      lines[parsed["name"].get<std::string>()] = parsed;
    }
    return lines;
  }

  // Counts the simulator's logged requests per controller name; controllers that got no request
  // are absent from the map rather than present with zero.
  std::map<std::string, int> RequestsPerController() const {
    std::map<std::string, int> counts;
    for (const auto& r : sim_->Requests()) ++counts[r.controller];
    return counts;
  }

  // A backup of every controller, two at a time, each slow and with much on its card, stopped by
  // `signal` once the first card files move.
  JobRun BackupStoppedBy(int signal) {
    // The slowdown and the extra card files make each backup last long enough for the signal to
    // arrive while some controllers are still running and most have not started.
    for (int i = 0; i < kControllers; ++i) {
      auto& plc = sim_->controller(static_cast<std::size_t>(i));
      // Every request to every controller is delayed by 3 ms.
      plc.UpdateFaults([](plcsim::Faults& f) { f.delayMs = 3; });
      // Thirty files of 2000 bytes per card: 60,000 bytes per controller to be read.
      for (int n = 0; n < 30; ++n)
        std::ofstream(*plc.config().cardFolder + "/F" + std::to_string(n) + ".TXT") << std::string(2000, 'x');
    }
    // The callback polls this file for the run's progress text, so it has to be where the child's
    // stderr is written.
    const std::string errFile = folder_.path() + "/stderr.txt";
    // With /PARALLEL 2 at most two controllers are active when the signal comes, which is why the
    // SIGINT test can expect at least eight never to start.
    return Corvane(folder_, {"/FLEET", WriteJob({{"action", "backup"}}), "/PARALLEL", "2"}, {},
                   [&errFile, signal](pid_t pid, const std::string&) {
                     // At most 600 polls of 50 ms, about 30 seconds; the signal is sent after that
                     // even if the text never appeared.
                     for (int i = 0;
                          i < 600 && ReadAll(errFile).find("Creating backup...") == std::string::npos; ++i)
                       std::this_thread::sleep_for(std::chrono::milliseconds(50));
                     // pid is the corvane child that Corvane passes to the callback.
                     kill(pid, signal);
                   });
  }

  // A fresh folder per test, so run folders, the history store, JOBS.JSONL and the job record file
  // start empty in each test.
  JobFolder folder_;
  // Owned here and replaced by StartControllers; tests reach controllers through it by index,
  // matching Name(i).
  std::unique_ptr<plcsim::Simulator> sim_;
};

// The file of an extracted archive whose name ends with `ending`.
std::string FileEndingWith(const std::string& folder, const std::string& ending) {
  // Returns the first regular file whose full path ends with `ending`; recursive iteration order
  // is unspecified, so this is meant for endings that match one file.
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && e.path().string().ends_with(ending)) return e.path().string();
  // An empty path when nothing matches; FileEndingWith(...).empty() is how a test checks that a
  // file is absent.
  return {};
}

// With /PARALLEL 4 and twelve controllers, three waves run; the extra entry "again" points at
// PLC01's port and must be skipped, not run a second time.
TEST_F(FleetRun, BackupOfTwelveControllersFourAtATime) {
  // The first controller is listed twice; it runs once.
  const std::string job =
      WriteJob({{"action", "backup"}},
               json::array({{{"name", "again"}, {"address", "127.0.0.1"}, {"port", sim_->Port(0)}}}));
  // The job path from WriteJob and the flags are passed as the executable's arguments.
  const JobRun run = Corvane(folder_, {"/FLEET", job, "/PARALLEL", "4"});
  ASSERT_EQ(run.status, kExitSuccess) << run.out << run.err;
  // The warning names the duplicate entry, the address and port it repeats, and the earlier entry
  // that owns them.
  EXPECT_NE(run.err.find("again lists the controller 127.0.0.1:" + std::to_string(sim_->Port(0)) +
                         " of PLC01 once more; it runs once"),
            std::string::npos)
      << run.err;
  // Twelve controllers although thirteen entries: the duplicate counts only as "skipped 1".
  EXPECT_NE(run.out.find("Fleet run of 12 controllers: done 12, failed 0, skipped 1, canceled 0"),
            std::string::npos)
      << run.out;

  // Each run gets its own folder; the files checked below are read from the newest one.
  const std::string runFolder = RunFolder();
  const auto results = Results(runFolder);
  // The duplicate gets no line of its own, so the twelve names map one to one onto the results.
  ASSERT_EQ(results.size(), 12u);
  std::set<std::string> archives;
  for (int i = 0; i < kControllers; ++i) {
    SCOPED_TRACE(Name(i));
    const json& line = results.at(Name(i));
    EXPECT_EQ(line["status"], "succeeded");
    EXPECT_EQ(line["done"], true);
    EXPECT_EQ(line["port"], sim_->Port(i));
    EXPECT_EQ(line["exitCode"], 0);
    // The archive object carries the path of the backup file; without it the rest of this
    // iteration could not run.
    ASSERT_TRUE(line["archive"].is_object()) << line.dump();
    const std::string archive = line["archive"]["path"];
    // Collected so that a shared archive between two controllers with the same program, made
    // within one second, would show as fewer than twelve paths at the end.
    archives.insert(archive);
    // Each result line names the controller's own log file, which must hold the archiving step.
    EXPECT_NE(ReadAll(line["log"]).find("ARCHIVING BACKUP"), std::string::npos);

    // The archive holds this controller's card and program, byte for byte.
    const std::string into = folder_.path() + "/x/" + Name(i) + "/";
    // The archive is opened as a project rooted in the test folder and extracted to a
    // per-controller folder, so the twelve extractions do not overwrite one another.
    TKeloProject project(folder_.path() + "/");
    project.SetFileName(archive);
    ASSERT_TRUE(project.ExtractTo(into, nullptr));
    // The card file must match this controller's ID.TXT, whose length differs for each one, so an
    // archive of the wrong card fails here.
    EXPECT_EQ(ReadAll(FileEndingWith(into, "/ID.TXT")),
              ReadAll(folder_.path() + "/cards/" + Name(i) + "/ID.TXT"));
    // The program file is found by its extension; an empty string would mean no such file was in
    // the archive.
    const std::string program = ReadAll(FileEndingWith(into, ".70K"));
    ASSERT_FALSE(program.empty());
    // The program memory, its header as stored (the run-time bit a running controller shows is
    // cleared in a backup).
    auto& plc = sim_->controller(static_cast<std::size_t>(i));
    std::vector<uint8_t> memory;
    // Reads as many bytes from the program memory base as the archived program has, so the two
    // buffers compare at equal length.
    ASSERT_TRUE(plc.PeekMemory(0x00100000, program.size(), memory));
    const std::vector<uint8_t> header = plc.ProgramHeader();
    // Overlays the stored form of the header on the first bytes of the memory copy, turning live
    // memory into the form a backup holds before comparing.
    std::copy(header.begin(), header.end(), memory.begin());
    EXPECT_TRUE(program == std::string(memory.begin(), memory.end())) << "the program differs";
  }
  // Twelve distinct paths in the set: no two controllers' archives share a file.
  EXPECT_EQ(archives.size(), 12u) << "one archive of its own per controller";

  // Twelve rows below the header of summary.csv; every session in LOGFILE.TXT, each one whole.
  std::istringstream summary(ReadAll(runFolder + "summary.csv"));
  // One header row plus one row per controller gives the thirteen rows expected below.
  std::vector<std::string> rows;
  for (std::string row; std::getline(summary, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), 13u);
  // The column order is fixed; "changes" is last, which a later test relies on when it looks for
  // ",card\n".
  EXPECT_EQ(rows[0], "name,address,port,action,status,reason,archive,log,started,ended,changes");
  const std::string log = ReadAll(folder_.path() + "/LOGFILE.TXT");
  std::size_t sessions = 0;
  for (std::size_t from = 0, end;
       (end = log.find("END OF LOG SESSION **********\n", from)) != std::string::npos; from = end + 1) {
    const std::string session = log.substr(from, end - from);
    std::size_t titles = 0;
    // Counts backup titles inside one session; exactly one per session shows that parallel
    // controllers' sessions were not interleaved in LOGFILE.TXT.
    for (std::size_t at = 0; (at = session.find("CREATING BACKUP - ", at)) != std::string::npos; ++at)
      ++titles;
    EXPECT_EQ(titles, 1u) << "session " << sessions;
    ++sessions;
  }
  // One session per controller that ran; the skipped duplicate adds none.
  EXPECT_EQ(sessions, 12u);
}

// Two backup runs of all twelve, with only PLC03's card changed between them; the history store
// should get one new version and the second run a metrics file.
TEST_F(FleetRun, EachControllersBackupsGoToItsOwnBranchCommittedSideBySide) {
  const std::string job = WriteJob({{"action", "backup"}});
  const JobRun first = Corvane(folder_, {"/FLEET", job, "/PARALLEL", "6"});
  ASSERT_EQ(first.status, kExitSuccess) << first.out << first.err;
  const std::string firstRun = RunFolder();
  // Appending to PLC03's ID.TXT (index 2) is the one change between the runs.
  std::ofstream(folder_.path() + "/cards/PLC03/ID.TXT", std::ios::app) << "changed\n";
  // The second job file adds metricsFile; the name is relative and the file appears beside the job
  // file.
  const JobRun second = Corvane(
      folder_, {"/FLEET", WriteJob({{"action", "backup"}, {"metricsFile", "fleet.prom"}}), "/PARALLEL", "6"});
  ASSERT_EQ(second.status, kExitSuccess) << second.out << second.err;
  // The run's output names the changed card path as the history change.
  EXPECT_NE(second.out.find("history: //ID.TXT\n"), std::string::npos) << second.out;

  const auto before = Results(firstRun);
  const auto after = Results(RunFolder());
  const HistoryStore store = HistoryStore::OpenExisting(folder_.Data());
  // One branch per controller, made by the first run; the second run adds none.
  EXPECT_EQ(store.Branches().size(), 12u);
  for (int i = 0; i < kControllers; ++i) {
    SCOPED_TRACE(Name(i));
    // On a first run there is nothing to compare with, so every record says "first" and lists all
    // three change kinds.
    EXPECT_EQ(before.at(Name(i))["changedSinceLast"], "first");
    const std::string changed = after.at(Name(i))["changedSinceLast"];
    EXPECT_EQ(before.at(Name(i))["changeKinds"], nlohmann::json({"program", "card", "data"}));
    // Index 2 is PLC03, the only changed controller; its change kinds shrink to just "card".
    if (i == 2) {
      EXPECT_EQ(changed, "//ID.TXT");
      EXPECT_EQ(after.at(Name(i))["changeKinds"], nlohmann::json({"card"}));
    } else {
      EXPECT_EQ(after.at(Name(i))["changeKinds"], nlohmann::json::array());
      // The others must start with the prefix "unchanged since " followed by the earlier backup;
      // rfind from position 0 checks the prefix.
      EXPECT_EQ(changed.rfind("unchanged since ", 0), 0u) << changed;
    }
    // An unchanged backup adds no version, so only PLC03's branch has two.
    EXPECT_EQ(store.Versions("controllers/" + Name(i)).size(), i == 2 ? 2u : 1u);
  }
  // A strict git fsck of the store's repository returns 0 only if the side-by-side commits left no
  // broken objects.
  EXPECT_EQ(std::system(("git --git-dir='" + store.Folder() + "' fsck --strict --no-progress").c_str()), 0);

  // The monitoring file beside the job file: the one changed controller, and the run's totals.
  const std::string metrics = ReadAll(folder_.path() + "/fleet.prom");
  // Gauges are 1 for the changed controller and 0 for the others; PLC04 stands for the unchanged
  // ones.
  EXPECT_NE(metrics.find("corvane_backup_changed{controller=\"PLC03\"} 1\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("corvane_backup_changed{controller=\"PLC04\"} 0\n"), std::string::npos) << metrics;
  // When each kind last changed: the card of PLC03 now; a first version is no change.
  EXPECT_NE(
      metrics.find("corvane_last_change_timestamp_seconds{controller=\"PLC03\",site=\"\",kind=\"card\"} "),
      std::string::npos)
      << metrics;
  // No program changed in this run, so no program-kind timestamp is written at all.
  EXPECT_EQ(metrics.find("kind=\"program\""), std::string::npos) << metrics;
  const std::string summary = ReadAll(RunFolder() + "summary.csv");
  // The summary's last column, changes, holds "card" for PLC03's row.
  EXPECT_NE(summary.find(",card\n"), std::string::npos) << summary;
  // The run total counts all twelve as succeeded, the changed one included.
  EXPECT_NE(metrics.find("corvane_run_controllers{outcome=\"succeeded\"} 12\n"), std::string::npos)
      << metrics;
  // Anything in the folder whose name starts with "fleet.prom", such as a temporary file written
  // before a rename, is collected here.
  std::set<std::string> leftovers;
  for (const auto& e : fs::directory_iterator(folder_.path()))
    if (e.path().filename().string().rfind("fleet.prom", 0) == 0)
      leftovers.insert(e.path().filename().string());
  // Only the final metrics file may remain.
  EXPECT_EQ(leftovers, std::set<std::string>{"fleet.prom"}) << "no temporary file stays";
}

// A history remote: first a bare repository that takes all twelve branches, then a path that is no
// repository, where every push fails but no backup does.
TEST_F(FleetRun, TheChangedBranchesArePushedAndARefusingRemoteFailsNoBackup) {
  const std::string remote = folder_.path() + "/shared.git";
  ASSERT_EQ(std::system(("git init --bare -q '" + remote + "'").c_str()), 0);
  const JobRun pushed = Corvane(
      folder_,
      {"/FLEET",
       WriteJob({{"action", "backup"}, {"historySite", "plant-a"}, {"historyRemote", "file://" + remote}}),
       "/PARALLEL", "6"});
  ASSERT_EQ(pushed.status, kExitSuccess) << pushed.out << pushed.err;
  // One push reports the number of branches that went, here all twelve.
  EXPECT_NE(pushed.out.find("HISTORY PUSHED TO file://" + remote + ": 12 BRANCHES"), std::string::npos)
      << pushed.out;
  const HistoryStore shared = HistoryStore::OpenExisting(remote);
  EXPECT_EQ(shared.Branches().size(), 12u);
  // With historySite set, the site name sits between "controllers/" and the controller name in the
  // branch path.
  EXPECT_EQ(shared.Versions("controllers/plant-a/PLC07").size(), 1u);

  // Not a repository: every branch fails to go, and is told; the backups stand.
  const std::string refusing = folder_.path() + "/refusing";
  // A plain file at the remote path; git cannot push into it.
  std::ofstream(refusing) << "not a repository";
  const JobRun refused = Corvane(
      folder_,
      {"/FLEET",
       WriteJob({{"action", "backup"}, {"historySite", "plant-a"}, {"historyRemote", "file://" + refusing}}),
       "/PARALLEL", "6"});
  // A failed push does not change the exit status: the backups themselves succeeded.
  EXPECT_EQ(refused.status, kExitSuccess) << refused.out << refused.err;
  EXPECT_NE(refused.out.find("Fleet run of 12 controllers: done 12, failed 0"), std::string::npos)
      << refused.out;
  // The failure is told per branch; PLC01's line stands for all twelve.
  EXPECT_NE(refused.out.find("HISTORY PUSH OF controllers/plant-a/PLC01 TO file://" + refusing + " FAILED"),
            std::string::npos)
      << refused.out;
  // stderr says the push will be tried again on a later run.
  EXPECT_NE(refused.err.find("FAILED (tried again next time)"), std::string::npos) << refused.err;
}

// PLC04 and PLC09 stop answering; a setClock run fails exactly them, and /RESUME with that run's
// results file sends requests only to those two once they answer again.
TEST_F(FleetRun, SilentControllersFailAndAResumedRunRetriesOnlyThem) {
  // Indexes 3 and 8, that is PLC04 and PLC09.
  const std::set<int> silent = {3, 8};
  for (const int i : silent)
    sim_->controller(static_cast<std::size_t>(i)).UpdateFaults([](plcsim::Faults& f) {
      // Set to 1 here and back to 0 below, where the controllers answer again.
      f.silentFromRequest = 1;
    });
  const std::string job = WriteJob({{"action", "setClock"}});
  const JobRun first = Corvane(folder_, {"/FLEET", job, "/PARALLEL", "4"});
  // Some failed, not all: ten controllers still answer.
  EXPECT_EQ(first.status, kExitSomeFailed) << first.out << first.err;
  const std::string firstRun = RunFolder();
  const auto results = Results(firstRun);
  ASSERT_EQ(results.size(), 12u);
  for (int i = 0; i < kControllers; ++i) {
    SCOPED_TRACE(Name(i));
    const json& line = results.at(Name(i));
    const bool quiet = silent.count(i) > 0;
    EXPECT_EQ(line["status"], quiet ? "failed" : "succeeded");
    // The simulator's clock flag shows which controllers actually received the setClock.
    EXPECT_EQ(sim_->controller(static_cast<std::size_t>(i)).Clock().set, !quiet);
    if (quiet) {
      // The failure reason names the address and the controller's own port.
      const std::string reason = "no controller answered at 127.0.0.1:" + std::to_string(sim_->Port(i));
      EXPECT_EQ(line["reason"], reason);
      EXPECT_NE(first.out.find(Name(i) + " "), std::string::npos);
      EXPECT_NE(first.out.find("FAILED: " + reason), std::string::npos) << first.out;
    }
  }

  // They answer again; the resumed run touches them alone.
  for (const int i : silent)
    sim_->controller(static_cast<std::size_t>(i)).UpdateFaults([](plcsim::Faults& f) {
      f.silentFromRequest = 0;
    });
  // Snapshot of request counts, so requests sent by the resumed run can be told apart from the
  // first run's.
  const auto before = RequestsPerController();
  // /RESUME takes the results file of the earlier run; controllers marked done there are skipped.
  const JobRun second = Corvane(folder_, {"/FLEET", job, "/RESUME", firstRun + "results.jsonl"});
  EXPECT_EQ(second.status, kExitSuccess) << second.out << second.err;
  const auto after = RequestsPerController();
  for (int i = 0; i < kControllers; ++i) {
    SCOPED_TRACE(Name(i));
    // A controller with no requests is missing from the map and counts as 0.
    const auto count = [&](const std::map<std::string, int>& counts) {
      const auto found = counts.find(Name(i));
      return found == counts.end() ? 0 : found->second;
    };
    // More requests after the resumed run for exactly the two silent controllers, and none for the
    // ten already done.
    EXPECT_EQ(count(after) > count(before), silent.count(i) > 0);
    // All twelve clocks are now set: ten from the first run, two from the resumed one.
    EXPECT_TRUE(sim_->controller(static_cast<std::size_t>(i)).Clock().set);
  }
  const auto resumed = Results(RunFolder());
  ASSERT_EQ(resumed.size(), 12u);
  for (int i = 0; i < kControllers; ++i) {
    const json& line = resumed.at(Name(i));
    EXPECT_EQ(line["done"], true) << Name(i);
    // The resumed run writes a line for every controller, with "skipped" true for the ones carried
    // over as done.
    EXPECT_EQ(line["skipped"], silent.count(i) == 0) << Name(i);
  }
  EXPECT_NE(second.out.find("done 2, failed 0, skipped 10"), std::string::npos) << second.out;
}

// "/RESUME last" takes the newest run of the same job file that ran: not a plan, not a run of
// another job file, and after a resumed run, that one.
TEST_F(FleetRun, ResumeLastContinuesTheNewestRunOfThatJobFile) {
  // The same job.json path is used by every run below that must count as "the same job file".
  const std::string job = WriteJob({{"action", "setClock"}});
  // Before any run, "last" has nothing to resume and is a usage error that names the job file and
  // the Fleet folder searched.
  const JobRun none = Corvane(folder_, {"/FLEET", job, "/RESUME", "last"});
  EXPECT_EQ(none.status, kExitUsage) << none.err;
  EXPECT_NE(none.err.find("/RESUME last: no former run of " + job + " in " + folder_.Data() + "Fleet/"),
            std::string::npos)
      << none.err;

  // PLC04 is made silent so the first run leaves one controller to resume.
  sim_->controller(3).UpdateFaults([](plcsim::Faults& f) { f.silentFromRequest = 1; });
  const JobRun first = Corvane(folder_, {"/FLEET", job});
  EXPECT_EQ(first.status, kExitSomeFailed) << first.out << first.err;
  const std::string firstRun = RunFolder();
  // run.json records the job file's path, which is what "last" is matched against.
  EXPECT_EQ(json::parse(ReadAll(firstRun + "run.json"))["jobFile"], job);
  // Newer runs that do not count: a plan of the same file, and a run of another file.
  EXPECT_EQ(Corvane(folder_, {"/FLEET", job, "/PLAN"}).status, kExitSomeFailed);
  // A second job file with only PLC01; its run is newer still and must not be picked either.
  const std::string other = folder_.path() + "/other.json";
  std::ofstream(other) << json({{"action", "setClock"},
                                {"timeoutMs", 300},
                                {"controllers",
                                 {{{"name", Name(0)}, {"address", "127.0.0.1"}, {"port", sim_->Port(0)}}}}})
                              .dump();
  EXPECT_EQ(Corvane(folder_, {"/FLEET", other}).status, kExitSuccess);

  // PLC04 answers again before the resume.
  sim_->controller(3).UpdateFaults([](plcsim::Faults& f) { f.silentFromRequest = 0; });
  const JobRun resumed = Corvane(folder_, {"/FLEET", job, "/RESUME", "last"});
  EXPECT_EQ(resumed.status, kExitSuccess) << resumed.out << resumed.err;
  // stderr names the results file of the first run, skipping the newer plan and other-file runs.
  EXPECT_NE(resumed.err.find("corvane: resuming the run of " + firstRun + "results.jsonl\n"),
            std::string::npos)
      << resumed.err;
  // Only PLC04 runs; the eleven done before are skipped.
  EXPECT_NE(resumed.out.find("done 1, failed 0, skipped 11"), std::string::npos) << resumed.out;

  // The resumed run is now the newest: it holds every controller done.
  const std::string resumedRun = RunFolder();
  // Written in capitals: "last" is recognized regardless of case. It now picks the resumed run,
  // since that run's folder is the newest for this job file.
  const JobRun again = Corvane(folder_, {"/FLEET", job, "/RESUME", "LAST"});
  EXPECT_EQ(again.status, kExitSuccess) << again.err;
  EXPECT_NE(again.err.find("corvane: resuming the run of " + resumedRun + "results.jsonl\n"),
            std::string::npos)
      << again.err;
  // The resumed run had every controller done, so nothing runs again.
  EXPECT_NE(again.out.find("done 0, failed 0, skipped 12"), std::string::npos) << again.out;
}

// A load of the sample project with a cold restart onto all twelve, six at a time.
TEST_F(FleetRun, LoadOfTwelveControllersEachFromItsOwnScratch) {
  // Without the backup first: its archives are the run's to keep, the scratch is not.
  const std::string job = WriteJob(
      {{"action", "load"}, {"project", CORVANE_SAMPLE_PROJECT}, {"restart", "COLD"}, {"backupFirst", false}});
  // All twelve controllers load the same project in parallel; each needs scratch space of its own.
  const JobRun run = Corvane(folder_, {"/FLEET", job, "/PARALLEL", "6"});
  ASSERT_EQ(run.status, kExitSuccess) << run.out << run.err;
  const std::string runFolder = RunFolder();
  for (int i = 0; i < kControllers; ++i) {
    SCOPED_TRACE(Name(i));
    auto& plc = sim_->controller(static_cast<std::size_t>(i));
    // The project's card file must be on each controller's card after the load.
    EXPECT_EQ(ReadAll(folder_.path() + "/cards/" + Name(i) + "/CONFIG.INI"),
              "[line]\nname=DEMOLINE\nspeed=42\n");
    // The cold restart leaves each controller running again.
    EXPECT_TRUE(plc.Running());
    // Per-controller logs sit in the run folder named after the controller.
    EXPECT_NE(ReadAll(runFolder + Name(i) + ".log").find("VERIFYING PROJECT"), std::string::npos);
  }
  // The extraction and read-back scratch of each controller is gone with it.
  for (const auto& e : fs::recursive_directory_iterator(runFolder))
    EXPECT_TRUE(e.is_regular_file()) << e.path();
}

// The first `count` controllers of the job file, with the file's keys in `head`.
std::string WriteJobOf(const JobFolder& folder, const plcsim::Simulator& sim, int count, json head,
                       const std::string& name = "job.json") {
  // head is taken by value, so the caller's json is untouched; timeoutMs and controllers are
  // always replaced.
  head["timeoutMs"] = 300;
  head["controllers"] = json::array();
  // Only the first `count` controllers are listed, by the same names and ports as in WriteJob.
  for (int i = 0; i < count; ++i)
    head["controllers"].push_back({{"name", Name(i)}, {"address", "127.0.0.1"}, {"port", sim.Port(i)}});
  // The default name is job.json, the same file WriteJob writes, so calls overwrite each other
  // unless a name is given.
  const std::string path = folder.path() + "/" + name;
  std::ofstream(path) << head.dump(2);
  return path;
}

// The steps of a record by name, in order.
std::vector<std::string> StepNames(const json& record) {
  // The "step" field of each entry in the record's "steps" array, in array order, so tests can
  // compare the sequence a controller went through.
  std::vector<std::string> names;
  for (const auto& step : record["steps"]) names.push_back(step["step"]);
  return names;
}

// A load backs each controller up before its halt: the backup is an ordinary one, named in the
// load's record; a backup that fails ends that controller's job before the halt; a verification
// that fails leaves the controller halted, and the record and the summary say so.
TEST_F(FleetRun, ALoadBacksEachControllerUpFirstAndStopsAtAFailedBackupOrCheck) {
  // Three controllers: PLC02 fails reading its ID.TXT during the backup; PLC03 corrupts a
  // registers write during the load.
  StartControllers("requests.jsonl", [](int i, plcsim::ControllerConfig& c) {
    if (i == 1) c.faults.failRead.push_back(plcsim::TransferFailure{"//ID.TXT", 0, -1, 1});
    if (i == 2) c.faults.corruptWrite.push_back(plcsim::WriteCorruption{"registers", 17, 1});
  });
  const std::string job = WriteJobOf(
      folder_, *sim_, 3, {{"action", "load"}, {"project", CORVANE_SAMPLE_PROJECT}, {"restart", "COLD"}});
  // /PARALLEL 3 runs all three at once.
  const JobRun run = Corvane(folder_, {"/FLEET", job, "/PARALLEL", "3"});
  // One success and two failures give the some-failed status.
  EXPECT_EQ(run.status, kExitSomeFailed) << run.out << run.err;
  const std::string runFolder = RunFolder();
  const auto results = Results(runFolder);
  ASSERT_EQ(results.size(), 3u);

  const json& loaded = results.at(Name(0));
  EXPECT_EQ(loaded["status"], "succeeded") << loaded.dump();
  EXPECT_EQ(loaded["backupFirst"], true);
  // A full load with backupFirst: backup, then load, then the EEPROM check, then restart.
  EXPECT_EQ(StepNames(loaded), (std::vector<std::string>{"backup", "load", "EEPROM check", "restart"}));
  ASSERT_TRUE(loaded["archive"].is_object()) << loaded.dump();
  const std::string archive = loaded["archive"]["path"];
  // The pre-load archive is kept in a subfolder of the run folder named after the controller.
  EXPECT_TRUE(archive.starts_with(runFolder + Name(0) + "/")) << archive;
  // The backup holds the controller as it was before the load.
  const std::string into = folder_.path() + "/x/";
  TKeloProject project(folder_.path() + "/");
  project.SetFileName(archive);
  ASSERT_TRUE(project.ExtractTo(into, nullptr));
  // The backup's card file equals the current ID.TXT, which the load does not touch.
  EXPECT_EQ(ReadAll(FileEndingWith(into, "/ID.TXT")),
            ReadAll(folder_.path() + "/cards/" + Name(0) + "/ID.TXT"));
  // CONFIG.INI comes with the load, so its absence in the archive proves the backup was taken
  // before the load.
  EXPECT_TRUE(FileEndingWith(into, "CONFIG.INI").empty()) << "the backup was made before the load";
  EXPECT_TRUE(sim_->controller(0).Running());

  const json& noBackup = results.at(Name(1));
  EXPECT_EQ(noBackup["status"], "failed");
  // The record ends with the failed backup step; no load step follows.
  EXPECT_EQ(StepNames(noBackup), std::vector<std::string>{"backup"}) << noBackup.dump();
  // An empty command list shows that the controller was never halted.
  EXPECT_TRUE(sim_->controller(1).Commands().empty()) << "never halted";
  EXPECT_TRUE(sim_->controller(1).Running());
  // The load never reached the card, so no CONFIG.INI was written.
  EXPECT_FALSE(fs::exists(folder_.path() + "/cards/" + Name(1) + "/CONFIG.INI"));

  const json& differs = results.at(Name(2));
  EXPECT_EQ(differs["status"], "failed");
  // "stop" is reported as the verify-failure policy although the job file does not set it.
  EXPECT_EQ(differs["onVerifyFailure"], "stop");
  // The controller is reported halted and the simulator agrees; no restore section is written.
  EXPECT_EQ(differs["controllerLeft"], "halted");
  EXPECT_FALSE(differs.contains("restore"));
  EXPECT_FALSE(sim_->controller(2).Running());
  EXPECT_NE(run.out.find("the controller stays halted (\"onVerifyFailure\": \"stop\")"), std::string::npos)
      << run.out;

  // /NOBACKUP leaves the backup out.
  const JobRun without =
      Corvane(folder_, {"/FLEET", WriteJobOf(folder_, *sim_, 1, {{"action", "flash"}}), "/NOBACKUP"});
  EXPECT_EQ(without.status, kExitSuccess) << without.out << without.err;
  const json flashed = Results(RunFolder()).at(Name(0));
  EXPECT_EQ(flashed["backupFirst"], false);
  // Only the flash step remains.
  EXPECT_EQ(StepNames(flashed), (std::vector<std::string>{"flash"}));
}

// "restore": a failed verification loads the pre-load backup back, verifies it and restarts the
// controller as the load would have; a restore that fails too ends the run with exit status 1 and
// says NOT RESTORED.
TEST_F(FleetRun, AFailedCheckRestoresThePreLoadBackupOrSaysNotRestored) {
  // Two controllers with onVerifyFailure "restore": PLC01's restore succeeds because its fault
  // fires once, while PLC02's restore fails too.
  StartControllers("requests.jsonl", [](int i, plcsim::ControllerConfig& c) {
    // The first controller stores the load's registers wrongly once; the second every time.
    c.faults.corruptWrite.push_back(plcsim::WriteCorruption{"registers", 17, i == 0 ? 1 : -1});
  });
  auto& plc = sim_->controller(0);
  std::vector<uint8_t> before;
  // The first 4096 bytes of PLC01's program memory before the load, kept to compare with memory
  // after the restore.
  ASSERT_TRUE(plc.PeekMemory(0x00100000, 4096, before));
  // The header in its stored form, captured before the load, for overlaying on the before copy.
  const std::vector<uint8_t> header = plc.ProgramHeader();
  const std::string job = WriteJobOf(folder_, *sim_, 2,
                                     {{"action", "load"},
                                      {"project", CORVANE_SAMPLE_PROJECT},
                                      {"restart", "COLD"},
                                      {"onVerifyFailure", "restore"}});
  const JobRun run = Corvane(folder_, {"/FLEET", job});
  // A restore that fails, as PLC02's does, makes the whole run exit with the operation-failed
  // status rather than some-failed.
  EXPECT_EQ(run.status, kExitOperationFailed) << run.out << run.err;
  const auto results = Results(RunFolder());

  const json& restored = results.at(Name(0));
  // Even with a successful restore the controller's status is "failed", since the load it was
  // asked for did not hold.
  EXPECT_EQ(restored["status"], "failed") << "the load itself failed";
  EXPECT_EQ(restored["onVerifyFailure"], "restore");
  ASSERT_TRUE(restored["restore"].is_object()) << restored.dump();
  const json& second = restored["restore"];
  EXPECT_EQ(second["restored"], true) << second.dump();
  // The restore loads the archive made by the pre-load backup.
  EXPECT_EQ(second["requested"]["project"], restored["archive"]["path"]) << "the pre-load backup goes back";
  // The restore has no backup step of its own: load, EEPROM check, restart.
  EXPECT_EQ(StepNames(second), (std::vector<std::string>{"load", "EEPROM check", "restart"}));
  ASSERT_FALSE(second["verification"].empty());
  // Every part of the restore's verification must report "ok".
  for (const auto& part : second["verification"]) EXPECT_EQ(part["result"], "ok") << part.dump();
  EXPECT_EQ(restored["controllerLeft"], "running");
  EXPECT_TRUE(plc.Running());
  // The old program is back (its header as stored, the run-time bit aside).
  std::vector<uint8_t> after;
  ASSERT_TRUE(plc.PeekMemory(0x00100000, 4096, after));
  // Both copies get the stored form of their header over the live one, so only the program bytes
  // outside the run-time bit are compared.
  std::copy(header.begin(), header.end(), before.begin());
  const std::vector<uint8_t> headerAfter = plc.ProgramHeader();
  std::copy(headerAfter.begin(), headerAfter.end(), after.begin());
  EXPECT_TRUE(before == after) << "the program differs from the one before the load";
  EXPECT_NE(ReadAll(restored["log"]).find("THE PRE-LOAD BACKUP IS RESTORED AND VERIFIED"), std::string::npos);

  const json& lost = results.at(Name(1));
  // PLC02's writes are corrupted every time, so its restore fails as well and it stays halted.
  EXPECT_EQ(lost["restore"]["restored"], false) << lost.dump();
  EXPECT_EQ(lost["controllerLeft"], "halted");
  EXPECT_NE(ReadAll(lost["log"]).find("NOT RESTORED"), std::string::npos);
  // The controller's row in the printed table starts with two spaces, the name and a space; only
  // that row, up to its newline, is searched.
  const std::size_t row = run.out.find("  " + Name(1) + " ");
  ASSERT_NE(row, std::string::npos) << run.out;
  EXPECT_NE(run.out.substr(row, run.out.find('\n', row) - row).find("NOT RESTORED"), std::string::npos)
      << run.out;
}

// Canary, batches and a failure budget: ten controllers, three of them silent. The canary runs
// alone, then batches of three; once more than two have failed no controller starts, and the ones
// left are "skipped (failure budget)" in the results and the summary. A failed canary stops the
// run before any batch.
TEST_F(FleetRun, AFailureBudgetStopsStartingControllersWhereItShould) {
  // Each case lists the silent controllers and the ones expected to start. Case one: canary PLC01
  // succeeds; the batch 1,2,3 has one failure; the batch 4,5,6 brings it to three, more than the
  // budget of 2; so 7, 8 and 9 are skipped. Case two: the canary itself fails and nothing else
  // starts.
  const struct {
    const char* what;
    std::set<int> dead;
    std::set<int> run;  // the controllers that started; the others are skipped
    const char* reason;
  } cases[] = {
      {"a batch uses up the budget",
       {2, 4, 6},
       {0, 1, 2, 3, 4, 5, 6},
       "skipped (failure budget): 3 controllers failed, more than \"maxFailures\" 2"},
      {"the canary fails", {0, 4, 6}, {0}, "skipped (failure budget): the canary failed"},
  };
  // Each case restarts the simulator, so request counts and clocks start fresh.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A case's silent controllers never answer.
    StartControllers("requests.jsonl", [&c](int i, plcsim::ControllerConfig& config) {
      if (c.dead.count(i) > 0) config.faults.silentFromRequest = 1;
    });
    const std::string job = WriteJobOf(
        folder_, *sim_, 10, {{"action", "setClock"}, {"canary", 1}, {"batchSize", 3}, {"maxFailures", 2}});
    const JobRun run = Corvane(folder_, {"/FLEET", job, "/PARALLEL", "3"});
    // Both cases end with some failed.
    EXPECT_EQ(run.status, kExitSomeFailed) << run.out << run.err;
    const auto results = Results(RunFolder());
    ASSERT_EQ(results.size(), 10u);
    for (int i = 0; i < 10; ++i) {
      SCOPED_TRACE(Name(i));
      const json& line = results.at(Name(i));
      const bool started = c.run.count(i) > 0;
      const bool dead = c.dead.count(i) > 0;
      // Not started means skipped; started and silent means failed; otherwise succeeded.
      EXPECT_EQ(line["status"], !started ? "skipped" : dead ? "failed" : "succeeded") << line.dump();
      // Only started controllers that answer have their clock set.
      EXPECT_EQ(sim_->controller(static_cast<std::size_t>(i)).Clock().set, started && !dead);
      if (started) continue;
      EXPECT_EQ(line["reason"], c.reason);
      // Skipped-by-budget controllers are not done, so a later /RESUME would start them.
      EXPECT_EQ(line["done"], false) << "a resumed run starts it";
      // A skipped controller got not even one request from this run's fresh simulator.
      EXPECT_EQ(RequestsPerController().count(Name(i)), 0u) << "nothing was sent to it";
      // The reason is also printed in the controller's row of the output table.
      const std::size_t row = run.out.find("  " + Name(i) + " ");
      ASSERT_NE(row, std::string::npos) << run.out;
      EXPECT_NE(run.out.substr(row, run.out.find('\n', row) - row).find(c.reason), std::string::npos)
          << run.out;
    }
  }
}

// An approved plan: /PLAN /OUT writes it, /APPROVED runs it while everything in it still holds. A
// changed project is refused before anything is sent; a controller whose program changed since
// the plan is refused before any controller changes. Every record names the plan and the approver.
TEST_F(FleetRun, AnApprovedPlanRunsAndOneThatNoLongerHoldsIsRefused) {
  // A copy of the sample project beside the job file, so the test can change it without touching
  // the original.
  const std::string project = folder_.path() + "/LINE.ZIP";
  fs::copy_file(CORVANE_SAMPLE_PROJECT, project);
  // The job names the project by its bare file name; the plan's wouldDo below shows it as "load
  // LINE.ZIP".
  const std::string job =
      WriteJobOf(folder_, *sim_, 3,
                 {{"action", "load"}, {"project", "LINE.ZIP"}, {"restart", "COLD"}, {"backupFirst", false}});
  const std::string planFile = folder_.path() + "/plan.json";
  // /PLAN /OUT writes the plan as JSON to planFile.
  const JobRun plan = Corvane(folder_, {"/FLEET", job, "/PLAN", "/OUT", planFile});
  ASSERT_EQ(plan.status, kExitSuccess) << plan.out << plan.err;
  const json planned = json::parse(ReadAll(planFile));
  // A SHA-256 hex digest is 64 characters; the plan carries one for the job file and one per
  // controller for the project.
  EXPECT_EQ(planned["jobFileSha256"].get<std::string>().size(), 64u) << planned.dump(2);
  ASSERT_EQ(planned["controllers"].size(), 3u);
  for (const auto& c : planned["controllers"]) {
    EXPECT_EQ(c["ready"], true) << c.dump();
    EXPECT_EQ(c["series"], "K");
    EXPECT_FALSE(c["cpuType"].get<std::string>().empty());
    EXPECT_FALSE(c["firmware"].get<std::string>().empty());
    // The plan records each controller's current program; these all start with PUMPSTAT, the
    // program before any load.
    EXPECT_TRUE(c["program"].get<std::string>().starts_with("PUMPSTAT")) << c.dump();
    EXPECT_EQ(c["projectSha256"].get<std::string>().size(), 64u);
    EXPECT_TRUE(c["wouldDo"].get<std::string>().starts_with("load LINE.ZIP")) << c.dump();
  }

  // A project changed since the plan: refused, and nothing reaches any controller.
  const std::string original = ReadAll(project);
  // Appending bytes changes the project's digest, so the plan no longer matches it.
  std::ofstream(project, std::ios::app) << "changed";
  // A snapshot of the request count, to show the refused run sent nothing.
  const std::size_t requests = sim_->Requests().size();
  const JobRun changed = Corvane(folder_, {"/FLEET", job, "/APPROVED", planFile});
  // A plan that no longer holds exits with the data-error status.
  EXPECT_EQ(changed.status, kExitDataError) << changed.out << changed.err;
  EXPECT_NE(changed.err.find("no longer holds: the project " + project + " of controller PLC01"),
            std::string::npos)
      << changed.err;
  EXPECT_NE(changed.err.find("nothing was sent to any controller"), std::string::npos) << changed.err;
  EXPECT_EQ(sim_->Requests().size(), requests);
  // Truncates and writes the original bytes back in binary mode, restoring the project's digest as
  // planned.
  std::ofstream(project, std::ios::trunc | std::ios::binary) << original;

  // /APPROVER gives the approver's name to be copied into each record.
  const JobRun approved = Corvane(folder_, {"/FLEET", job, "/APPROVED", planFile, "/APPROVER", "Dana Ng"});
  ASSERT_EQ(approved.status, kExitSuccess) << approved.out << approved.err;
  // The records must carry the digest of the plan file exactly as it is on disk.
  const std::string planSum = Sha256Hex(ReadAll(planFile));
  for (const auto& [name, line] : Results(RunFolder())) {
    SCOPED_TRACE(name);
    EXPECT_EQ(line["status"], "succeeded");
    EXPECT_EQ(line["approval"]["approver"], "Dana Ng") << line.dump();
    EXPECT_EQ(line["approval"]["planSha256"], planSum);
    EXPECT_EQ(line["approval"]["plan"], planFile);
  }

  // The controllers now hold the project's program: the plan no longer holds for them.
  std::vector<std::vector<uint16_t>> commands;
  // Each controller's command history after the approved run, to show that the refused run below
  // adds none.
  for (int i = 0; i < 3; ++i) commands.push_back(sim_->controller(static_cast<std::size_t>(i)).Commands());
  // The controllers now run the project's program, unlike when the plan was made, so the same plan
  // is refused.
  const JobRun again = Corvane(folder_, {"/FLEET", job, "/APPROVED", planFile});
  EXPECT_EQ(again.status, kExitDataError) << again.out << again.err;
  // The mismatch names the controller, its address and port, and the program it now holds.
  EXPECT_NE(again.err.find("controller PLC01 (127.0.0.1:" + std::to_string(sim_->Port(0)) +
                           "): program is \"DEMOLINE"),
            std::string::npos)
      << again.err;
  // The check runs before any controller is changed, as the unchanged command lists confirm.
  EXPECT_NE(again.err.find("no controller was changed"), std::string::npos) << again.err;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(sim_->controller(static_cast<std::size_t>(i)).Commands(),
              commands[static_cast<std::size_t>(i)]);
}

// A flash halts every controller and nothing restarts them: the run succeeds, and the summary's
// line and the record of each controller say that it is left halted.
TEST_F(FleetRun, AFlashLeavesEveryControllerHaltedAndTheSummarySaysSo) {
  // Every controller's EEPROM programming takes 100 ms in the simulator.
  StartControllers("requests.jsonl", [](int, plcsim::ControllerConfig& c) { c.eepromProgrammingMs = 100; });
  // All twelve flash at once with /PARALLEL 12, with no backup first.
  const JobRun run = Corvane(
      folder_, {"/FLEET", WriteJob({{"action", "flash"}, {"backupFirst", false}}), "/PARALLEL", "12"});
  // Being left halted is not a failure: the run exits with success.
  ASSERT_EQ(run.status, kExitSuccess) << run.out << run.err;
  const auto results = Results(RunFolder());
  ASSERT_EQ(results.size(), 12u);
  for (int i = 0; i < kControllers; ++i) {
    SCOPED_TRACE(Name(i));
    // No controller is restarted after the flash.
    EXPECT_FALSE(sim_->controller(static_cast<std::size_t>(i)).Running());
    EXPECT_EQ(results.at(Name(i))["controllerLeft"], "halted");
    const std::size_t row = run.out.find("  " + Name(i) + " ");
    ASSERT_NE(row, std::string::npos) << run.out;
    // The halted note is on the line after the controller's row, so the search spans up to the
    // second newline after the row.
    const std::size_t next = run.out.find('\n', run.out.find('\n', row) + 1);
    EXPECT_NE(run.out.substr(row, next - row)
                  .find("the controller is left halted: it runs again only when restarted"),
              std::string::npos)
        << run.out;
  }
}

// Only what reads: the probe, identification, memory and status reads, the configuration read, the
// login, and the file service's disk information, opens for reading, reads and closes.
bool OnlyReads(const json& request) {
  // Services in the first list pass whatever their data; 40 is the one service whose subcommand is
  // inspected, and every other number fails.
  const int service = request["service"];
  if (service == 255 || service == 0 || service == 1 || service == 2 || service == 10 || service == 11 ||
      service == 35 || service == 44)
    return true;
  // Any service number not listed and not 40 counts as a change.
  if (service != 40) return false;
  // data is hex text, two characters per byte, so characters 2 and 3 are the second byte; at least
  // four characters are needed for it.
  const std::string data = request["data"];
  const int sub = request["subCommand"];
  // An open's second byte is its mode: 1 read, 4 information, 6 create.
  if (sub == 2) return data.size() >= 4 && (data.substr(2, 2) == "01" || data.substr(2, 2) == "04");
  // Subcommands 1, 3 and 4 pass; any other than 1 to 4 fails.
  return sub == 1 || sub == 3 || sub == 4;
}

TEST_F(FleetRun, CompareEachControllerWithItsBackupFindsTheOneThatChanged) {
  // A backup of all twelve first; its archives become each controller's reference in the
  // comparison.
  const JobRun backup = Corvane(folder_, {"/FLEET", WriteJob({{"action", "backup"}}), "/PARALLEL", "12"});
  ASSERT_EQ(backup.status, kExitSuccess) << backup.out << backup.err;
  const auto archives = Results(RunFolder());
  // Only PLC03's card changes after the backup.
  std::ofstream(folder_.path() + "/cards/" + Name(2) + "/ID.TXT", std::ios::app) << "changed since";

  // A compare job with a per-controller project, that controller's own archive from the backup
  // run.
  json job = {{"action", "compare"}, {"timeoutMs", 300}, {"controllers", json::array()}};
  for (int i = 0; i < kControllers; ++i)
    job["controllers"].push_back({{"name", Name(i)},
                                  {"address", "127.0.0.1"},
                                  {"port", sim_->Port(i)},
                                  {"project", archives.at(Name(i))["archive"]["path"]}});
  const std::string path = folder_.path() + "/compare.json";
  std::ofstream(path) << job.dump(2);
  // The plan of a compare job is ready without reporting a failure.
  const JobRun plan = Corvane(folder_, {"/FLEET", path, "/PLAN"});
  EXPECT_EQ(plan.status, kExitSuccess) << plan.out << plan.err;
  EXPECT_NE(plan.out.find("ready: read the controller and compare it with PUMPSTATION_"), std::string::npos)
      << plan.out;
  const std::string before = ReadAll(folder_.path() + "/requests.jsonl");
  // The number of request log lines before the compare run; lines from this index on belong to the
  // compare.
  const auto requestsBefore = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const JobRun run = Corvane(folder_, {"/FLEET", path, "/PARALLEL", "4"});
  // One differing controller gives the differs status, not a failure.
  EXPECT_EQ(run.status, kExitDiffers) << run.out << run.err;
  EXPECT_NE(run.out.find("done 11, differ 1, failed 0"), std::string::npos) << run.out;
  const auto results = Results(RunFolder());
  ASSERT_EQ(results.size(), 12u);
  for (int i = 0; i < kControllers; ++i) {
    SCOPED_TRACE(Name(i));
    const json& line = results.at(Name(i));
    // Only PLC03 differs; every controller is done and has a comparison object.
    EXPECT_EQ(line["status"], i == 2 ? "differs" : "succeeded") << line.dump();
    EXPECT_EQ(line["done"], true);
    EXPECT_TRUE(line["comparison"].is_object());
  }
  std::istringstream log(ReadAll(folder_.path() + "/requests.jsonl"));
  std::size_t number = 0;
  // number counts every line, so after the loop it is the log's total line count.
  for (std::string line; std::getline(log, line); ++number) {
    if (number >= requestsBefore) {
      // Every request the compare run sent must be one OnlyReads accepts.
      EXPECT_TRUE(OnlyReads(json::parse(line))) << line;
    }
  }
  // The compare run did send requests; an empty log tail would pass the check above without
  // proving anything.
  EXPECT_GT(number, requestsBefore);

  // The site's history holds the three runs, one line per controller each.
  std::istringstream history(ReadAll(folder_.Data() + "JOBS.JSONL"));
  int lines = 0;
  for (std::string line; std::getline(history, line); ++lines) EXPECT_FALSE(json::parse(line).is_discarded());
  // Three runs of twelve controllers: the backup, the plan and the compare, which shows that a
  // plan is recorded too.
  EXPECT_EQ(lines, 36);
}

TEST_F(FleetRun, PlanReadsOnlyAndChecksTheProjectsSeries) {
  // The last controller is of another series than the project's program.
  StartControllers("plan-requests.jsonl", [](int i, plcsim::ControllerConfig& c) {
    // PLC12 is of series L, while the sample project's program is for series K.
    if (i == kControllers - 1) c.series = 'L';
  });
  // Checked again here, since a failed assertion inside StartControllers returns only from that
  // helper.
  ASSERT_TRUE(sim_);

  const std::string job =
      WriteJob({{"action", "load"}, {"project", CORVANE_SAMPLE_PROJECT}, {"restart", "COLD"}});
  // /PLAN with a load job: the controllers are read and checked, nothing is loaded.
  const JobRun run = Corvane(folder_, {"/FLEET", job, "/PLAN", "/PARALLEL", "6"});
  EXPECT_EQ(run.status, kExitSomeFailed) << run.out << run.err;
  // The series mismatch counts as a failed plan entry, so the plan exits some-failed.
  EXPECT_NE(run.out.find("Plan of 12 controllers: ready 11, failed 1"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ready: load DEMOLINE.ZIP (program DEMOLINE.70K), then restart COLD"),
            std::string::npos)
      << run.out;
  // The refusal names the series and the program file extension it takes.
  EXPECT_NE(run.out.find("does not fit this controller (series L takes .70L files)"), std::string::npos)
      << run.out;

  std::istringstream log(ReadAll(folder_.path() + "/plan-requests.jsonl"));
  int requests = 0;
  // requests counts every line of this simulator's log.
  for (std::string line; std::getline(log, line); ++requests) {
    const json request = json::parse(line);
    EXPECT_TRUE(OnlyReads(request)) << line;
  }
  // At least three requests per controller, so the read-only check covers real traffic.
  EXPECT_GE(requests, kControllers * 3);
  for (int i = 0; i < kControllers; ++i) {
    auto& plc = sim_->controller(static_cast<std::size_t>(i));
    // No commands and still running: the plan neither halted nor changed any controller.
    EXPECT_TRUE(plc.Commands().empty()) << Name(i);
    EXPECT_TRUE(plc.Running()) << Name(i);
  }
  const auto results = Results(RunFolder());
  ASSERT_EQ(results.size(), 12u);
  EXPECT_EQ(results.at(Name(0))["plan"], true);
  // A plan's results are marked as a plan and never done, so /RESUME after a plan still runs
  // everything.
  EXPECT_EQ(results.at(Name(0))["done"], false) << "a plan never counts as done for /RESUME";
}

TEST_F(FleetRun, JobFilesWithAPasswordInClearOrAnOpenPasswordFileAreRefused) {
  const std::string secretFile = folder_.path() + "/plant.secret";
  // The secret's text must never appear in any output.
  std::ofstream(secretFile) << "hunter2-in-file\n";
  ::chmod(secretFile.c_str(), 0644);
  const struct {
    const char* what;
    json head;
    const char* message;
  } cases[] = {
      {"a clear password",
       {{"action", "backup"}, {"user", "service"}, {"password", "hunter2-in-clear"}},
       "names a password in clear (key \"password\")"},
      {"a password file with mode 0644",
       {{"action", "backup"}, {"user", "service"}, {"passwordFile", secretFile}},
       "has mode 0644"},
  };
  // Each case must be refused before anything reaches a controller or a run folder exists.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared so that the empty check below covers only this case's run.
    sim_->ClearRequests();
    const JobRun run = Corvane(folder_, {"/FLEET", WriteJob(c.head)});
    EXPECT_EQ(run.status, kExitUsage) << run.out << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The refusal never echoes the password, neither the clear one nor the file's content.
    EXPECT_EQ(run.err.find("hunter2"), std::string::npos);
    EXPECT_TRUE(sim_->Requests().empty()) << "nothing is touched";
    // No Fleet folder means no run began at all; folder_ is fresh, so none existed before either.
    EXPECT_FALSE(fs::exists(folder_.Data() + "Fleet")) << "no run begins";
  }
}

// SIGINT during a two-at-a-time backup: running controllers are canceled, the rest never start,
// and every controller still gets a results line.
TEST_F(FleetRun, InterruptCancelsTheRunningControllersAndStartsNoOther) {
  const JobRun run = BackupStoppedBy(SIGINT);
  // An interrupted run exits with the canceled status.
  EXPECT_EQ(run.status, kExitCanceled) << run.out << run.err;
  const auto results = Results(RunFolder());
  ASSERT_EQ(results.size(), 12u) << "every controller has its line";
  int canceled = 0, notStarted = 0;
  for (const auto& [name, line] : results) {
    // An interrupt cancels; it does not count as a failure.
    EXPECT_NE(line["status"], "failed") << name;
    canceled += line["status"] == "canceled";
    // The reason "not started (canceled)" marks controllers that never started.
    notStarted += line["reason"] == "not started (canceled)";
  }
  // At most two run at a time and the signal comes after the first card files move, so at least
  // eight of the twelve cannot have started.
  EXPECT_GE(notStarted, 8) << "no controller starts after Ctrl+C";
  // With no failures, every controller that did not succeed is counted as canceled, whether it was
  // running or never started.
  EXPECT_EQ(canceled, 12 - static_cast<int>(std::count_if(results.begin(), results.end(), [](const auto& r) {
                        return r.second["status"] == "succeeded";
                      })));
  // A backup sends no commands, so even canceled controllers were never halted by the run.
  for (int i = 0; i < kControllers; ++i)
    EXPECT_TRUE(sim_->controller(static_cast<std::size_t>(i)).Commands().empty()) << Name(i);
}

TEST_F(FleetRun, TermCancelsAsCtrlCDoesAndEveryRecordSaysSo) {
  // The same interrupted backup, stopped with SIGTERM.
  const JobRun run = BackupStoppedBy(SIGTERM);
  // SIGTERM exits with its own status, different from the one for Ctrl+C.
  EXPECT_EQ(run.status, kExitTerminated) << run.out << run.err;
  EXPECT_NE(run.err.find("corvane: SIGTERM: canceling"), std::string::npos) << run.err;
  const auto results = Results(RunFolder());
  ASSERT_EQ(results.size(), 12u);
  int haltedWarnings = 0;
  for (const auto& [name, line] : results) {
    if (line["status"] != "canceled") continue;
    // Each canceled record carries the terminated exit code and the signal's name.
    EXPECT_EQ(line["exitCode"], kExitTerminated) << name;
    EXPECT_EQ(line["signal"], "SIGTERM") << name;
    // At least one controller was mid-backup, and its log warns that the PLC may be left halted.
    haltedWarnings +=
        ReadAll(line["log"].get<std::string>()).find("THE PLC MAY BE LEFT HALTED") != std::string::npos;
  }
  EXPECT_GE(haltedWarnings, 1) << "the running controllers' logs say so";
  // The job record file in the data folder has one line per controller, canceled ones included.
  std::istringstream records(ReadAll(folder_.Data() + kJobRecordFile));
  int lines = 0;
  for (std::string line; std::getline(records, line);) ++lines;
  EXPECT_EQ(lines, 12) << "every controller has its record";
}

TEST_F(FleetRun, ANameWithALineFeedOrAnEscapePrintsEscapedAndFilesKeepItQuoted) {
  // A controller name with a line feed and an escape character; the rest of the name is ordinary
  // text.
  const std::string name = "PLC\n01\x1b[2J";
  const json job = {{"action", "setClock"},
                    {"timeoutMs", 300},
                    {"controllers", {{{"name", name}, {"address", "127.0.0.1"}, {"port", sim_->Port(0)}}}}};
  const std::string path = folder_.path() + "/job.json";
  // dump() encodes both characters in the JSON file, so the job file itself stays valid.
  std::ofstream(path) << job.dump();
  const JobRun run = Corvane(folder_, {"/FLEET", path});
  EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
  // Both stdout and stderr must show the name with backslash escapes and never contain the raw
  // escape character.
  for (const std::string* printed : {&run.out, &run.err}) {
    EXPECT_NE(printed->find("PLC\\n01\\x1b[2J"), std::string::npos) << *printed;
    EXPECT_EQ(printed->find('\x1b'), std::string::npos) << *printed;
  }
  const std::string runFolder = RunFolder();
  // The CSV field holds the raw name inside double quotes.
  EXPECT_NE(ReadAll(runFolder + "summary.csv").find("\"" + name + "\""), std::string::npos)
      << "CSV quotes it";
  // The results JSON keeps the raw name as its key.
  EXPECT_EQ(Results(runFolder).count(name), 1u) << "JSON keeps it as it is";
  const std::string log = ReadAll(Results(runFolder).at(name)["log"].get<std::string>());
  // The log shows the escaped form, followed by " (" before the address.
  EXPECT_NE(log.find("setClock of PLC\\n01\\x1b[2J ("), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

// A series L controller that needs a login; the password is read from a file of mode 0600 and must
// appear in nothing the run writes.
TEST(FleetRunProtected, APasswordFromAFileLogsInAndIsNeverWritten) {
  JobFolder folder;
  // The example simulator's controller gets a card folder inside this test's folder.
  auto sim = StartExampleSimulator(
      "series-l-password.json", [&](plcsim::ControllerConfig& c) { c.cardFolder = folder.path() + "/card"; });
  ASSERT_TRUE(sim);
  const std::string secretFile = folder.path() + "/plant.secret";
  std::ofstream(secretFile) << "orvex\n";
  ::chmod(secretFile.c_str(), 0600);
  const json job = {{"action", "setClock"},
                    {"controllers",
                     {{{"name", "Packline"},
                       {"address", "127.0.0.1"},
                       {"port", sim->Port(0)},
                       {"timeoutMs", 300},
                       {"user", "service"},
                       {"passwordFile", "plant.secret"}}}}};
  std::ofstream(folder.path() + "/job.json") << job.dump();
  const JobRun run = Corvane(folder, {"/FLEET", folder.path() + "/job.json", "/PARALLEL", "1"});
  EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
  EXPECT_TRUE(sim->controller(0).Clock().set);
  // Everything written: stdout, stderr, LOGFILE.TXT and every file of the run folder.
  std::string written = run.out + run.err + ReadAll(folder.path() + "/LOGFILE.TXT");
  for (const auto& e : fs::recursive_directory_iterator(folder.Data() + "Fleet"))
    if (e.is_regular_file()) written += ReadAll(e.path().string());
  // The controller name is present, so the search covers files that do mention the run.
  EXPECT_NE(written.find("Packline"), std::string::npos);
  EXPECT_EQ(written.find("orvex"), std::string::npos) << "the password appears nowhere";
}

// The plan logs in with whatever the job file gives, and says in its log how the access went.
TEST(FleetRunProtected, ThePlanLogsInWithWhatTheJobFileGives) {
  // Each case gives the controller's credentials, the plan's expected exit status and a phrase its
  // log must hold.
  struct Case {
    const char* what;
    json credentials;  // the controller's keys
    int status;
    const char* said;  // in the controller's log
  };
  // No credentials, the right password through an environment variable, a wrong one, and a user
  // name with no password.
  const std::vector<Case> cases = {
      {"no credentials", json::object(), kExitSomeFailed,
       "password protected, and the job file gives no credentials"},
      {"right", {{"user", "service"}, {"passwordEnv", "PLANT_SECRET"}}, kExitSuccess, "LOGIN GRANTED"},
      {"wrong password",
       {{"user", "service"}, {"passwordEnv", "WRONG_SECRET"}},
       kExitSomeFailed,
       "access denied: wrong user name or password"},
      {"a user name alone is tried",
       {{"user", "service"}},
       kExitSomeFailed,
       "access denied: wrong user name or password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder and simulator per case, so each case's logs and requests stand alone.
    JobFolder folder;
    auto sim = StartExampleSimulator("series-l-password.json", [&](plcsim::ControllerConfig& p) {
      p.cardFolder = folder.path() + "/card";
    });
    ASSERT_TRUE(sim);
    json controller = {
        {"name", "Packline"}, {"address", "127.0.0.1"}, {"port", sim->Port(0)}, {"timeoutMs", 300}};
    // update() merges the case's credential keys into the controller entry.
    controller.update(c.credentials);
    const json job = {{"action", "backup"}, {"controllers", {controller}}};
    std::ofstream(folder.path() + "/job.json") << job.dump();
    // The third argument is the child's environment; passwordEnv names a variable, and
    // WRONG_SECRET holds a value that differs from the right one.
    const JobRun run = Corvane(folder, {"/FLEET", folder.path() + "/job.json", "/PLAN"},
                               {"PLANT_SECRET=orvex", "WRONG_SECRET=Orvex!"});
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    std::string logs;
    for (const auto& e : fs::recursive_directory_iterator(folder.Data() + "Fleet"))
      if (e.is_regular_file() && e.path().extension() == ".log") logs += ReadAll(e.path().string());
    EXPECT_NE(logs.find(c.said), std::string::npos) << logs;
    // The search is for a substring shared by both values set in the environment, so neither
    // password may appear.
    EXPECT_EQ((run.out + run.err + logs).find("rvex"), std::string::npos) << "the password appears nowhere";
    // A plan sends no commands, whether the login succeeded or not.
    EXPECT_TRUE(sim->controller(0).Commands().empty());
  }
}

}  // namespace
}  // namespace corvane::test
