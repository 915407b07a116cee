// What the corvane executable writes, removes and shows around a job, against the simulator: it
// removes only what its own killed jobs claimed, whatever the names of the user's files or the
// controller's program; it syncs what it reports as done; its job records stay readable after a
// cut-off line; it takes no file of a project folder through a link; and no password of the
// command line, the environment or a remote's URL reaches another program or a message.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "JobRun.h"
#include "SimSupport.h"
#include "jobs/ExitCodes.h"
#include "jobs/FleetRecord.h"
#include "jobs/JobHistory.h"
#include "jobs/JobRecord.h"
#include "operations/JobScratch.h"
#include "operations/LeftoverSweep.h"
#include "plcsim/Simulator.h"
#include "projects/KeloProject.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// The series K example controller with its card in `card`.
std::unique_ptr<plcsim::Simulator> OwnFilesSim(
    const std::string& card, const std::function<void(plcsim::ControllerConfig&)>& adjust = nullptr) {
  fs::create_directories(card);
  return StartExampleSimulator("series-k.json", [&](plcsim::ControllerConfig& c) {
    c.cardFolder = card;
    if (adjust) adjust(c);
  });
}

std::vector<std::string> OwnFilesJob(uint16_t port, std::vector<std::string> rest) {
  std::vector<std::string> a{"/CONSOLE",           "/IP",      "127.0.0.1", "/PORT",
                             std::to_string(port), "/TIMEOUT", "300"};
  a.insert(a.end(), rest.begin(), rest.end());
  return a;
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void OwnFilesWrite(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void MakeOld(const std::string& path) {
  const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 2 * kOwnerlessLeftoverSeconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

pid_t EndedPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// Files that look like unfinished work of a job, of libzip or of Corvane, but that no job claimed:
// a user's copies, and the archive of a program named like an unfinished file.
TEST(OwnFiles, NoJobRemovesAFileItDidNotClaimWhateverItsName) {
  JobFolder folder;
  auto sim = OwnFilesSim(folder.path() + "/card", [&](plcsim::ControllerConfig& c) {
    c.program->generated->name = "..part-3999999-1";
  });
  OwnFilesWrite(folder.path() + "/card/A.TXT", "a");
  const std::string backup = folder.Data() + "Backup/";
  const std::vector<std::string> users = {"MYCOPY.ZIP.backup", "MYCOPY.zip.before", "OLD.ZIP.a1b2c3",
                                          ".P.ZIP.part-" + std::to_string(EndedPid()) + "-0"};
  for (const auto& name : users) {
    OwnFilesWrite(backup + name, "the user's " + name);
    MakeOld(backup + name);
  }
  for (int i = 0; i < 2; ++i) {
    const JobRun run = Corvane(folder, OwnFilesJob(sim->Port(0), {"/BACKUP"}));
    ASSERT_EQ(run.status, kExitSuccess) << run.out << run.err;
    EXPECT_EQ(run.out.find("LEFTOVER"), std::string::npos) << run.out;
  }
  for (const auto& name : users) EXPECT_EQ(ReadAll(backup + name), "the user's " + name) << name;
  int archives = 0;
  for (const auto& name : NamesIn(backup))
    archives += name.rfind("..part-3999999-1_", 0) == 0 && name.ends_with(".ZIP");
  EXPECT_EQ(archives, 2) << ::testing::PrintToString(NamesIn(backup));
}

// A program name with a line feed makes a backup folder whose claim must not read as two paths.
TEST(OwnFiles, AKilledBackupLeavesItsHalfFolderToTheNextJobAndNothingElse) {
  JobFolder folder;
  auto sim = OwnFilesSim(folder.path() + "/card", [&](plcsim::ControllerConfig& c) {
    c.program->generated->name = "KEEP\nZZ";
    c.faults.delayMs = 3;
  });
  for (int i = 0; i < 30; ++i)
    OwnFilesWrite(folder.path() + "/card/F" + std::to_string(i) + ".TXT", std::string(2000, 'x'));
  const std::string backup = folder.Data() + "Backup/";
  OwnFilesWrite(backup + "KEEP/NOTES.TXT", "the user's");
  const JobRun killed =
      Corvane(folder, OwnFilesJob(sim->Port(0), {"/BACKUP"}), {}, [](pid_t pid, const std::string& outFile) {
        for (int i = 0; i < 3000 && ReadAll(outFile).find("DOWNLOADING FILE") == std::string::npos; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(pid, SIGKILL);
      });
  ASSERT_EQ(killed.status, -1) << "killed";
  std::string half;
  for (const auto& name : NamesIn(backup))
    if (name.rfind("KEEP\nZZ_", 0) == 0) half = name;
  ASSERT_FALSE(half.empty()) << ::testing::PrintToString(NamesIn(backup));

  const JobRun next = Corvane(folder, OwnFilesJob(sim->Port(0), {"/BACKUP"}));
  EXPECT_EQ(next.status, kExitSuccess) << next.out << next.err;
  EXPECT_NE(next.out.find("LEFTOVER OF A JOB THAT ENDED REMOVED: "), std::string::npos) << next.out;
  EXPECT_FALSE(fs::exists(backup + half));
  EXPECT_EQ(ReadAll(backup + "KEEP/NOTES.TXT"), "the user's");
  const auto names = NamesIn(backup);
  ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
  EXPECT_EQ(names[0], "KEEP");
  EXPECT_TRUE(names[1].rfind("KEEP\nZZ_", 0) == 0 && names[1].ends_with(".ZIP")) << names[1];
}

// The trace of the system calls of a console job run under strace: "fsync(5</path>)" and the
// renames, with the paths of their descriptors. Empty when strace cannot run here. (The leak check
// of a sanitized build cannot run under a tracer.)
std::string TracedJob(const JobFolder& folder, const std::vector<std::string>& arguments) {
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) return {};
  const std::string trace = folder.path() + "/trace.txt";
  std::string command = "cd '" + folder.path() + "' && HOME='" + folder.path() + "' XDG_CONFIG_HOME='" +
                        folder.path() +
                        "/.config' ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f "
                        "-y -qq -e trace=fsync,fdatasync,rename,renameat,renameat2 -o '" +
                        trace + "' '" CORVANE_EXECUTABLE "'";
  for (const auto& a : arguments) command += " '" + a + "'";
  command += " >'" + folder.path() + "/out.txt' 2>&1";
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << ReadAll(folder.path() + "/out.txt");
  return ReadAll(trace);
}

// The position of the first traced line that holds every one of `parts`, from `from`; npos when none.
std::size_t TracedLine(const std::string& trace, const std::vector<std::string>& parts,
                       std::size_t from = 0) {
  for (std::size_t start = from; start < trace.size();) {
    std::size_t end = trace.find('\n', start);
    if (end == std::string::npos) end = trace.size();
    const std::string line = trace.substr(start, end - start);
    bool all = true;
    for (const auto& part : parts) all = all && line.find(part) != std::string::npos;
    if (all) return start;
    start = end + 1;
  }
  return std::string::npos;
}

TEST(OwnFiles, WhatABackupReportsIsOnTheDiskBeforeTheJobEnds) {
  JobFolder folder;
  auto sim = OwnFilesSim(folder.path() + "/card");
  OwnFilesWrite(folder.path() + "/card/A.TXT", "a");
  const std::string trace = TracedJob(folder, OwnFilesJob(sim->Port(0), {"/BACKUP"}));
  if (trace.empty()) GTEST_SKIP() << "strace cannot run here";
  const std::string backup = folder.Data() + "Backup";
  // The unfinished archive's data, then its final name, then the folder that holds the name.
  const std::size_t data = TracedLine(trace, {"fsync(", ".ZIP.part-"});
  ASSERT_NE(data, std::string::npos) << trace;
  const std::size_t named = TracedLine(trace, {"rename", ".ZIP.part-", ".ZIP\""}, data);
  ASSERT_NE(named, std::string::npos) << trace;
  EXPECT_NE(TracedLine(trace, {"fsync(", "<" + backup + ">"}, named), std::string::npos) << trace;
  EXPECT_NE(TracedLine(trace, {"fsync(", kJobRecordFile}), std::string::npos) << trace;
  EXPECT_NE(TracedLine(trace, {"fsync(", "/History/"}), std::string::npos) << "the history's commit\n"
                                                                           << trace;
}

TEST(OwnFiles, ACutOffRecordIsSkippedAndTheNextRecordStartsALineOfItsOwn) {
  JobFolder folder;
  const std::string records = folder.Data() + kJobRecordFile;
  const std::string whole = R"({"format":1,"started":"2000-01-01T00:00:00Z","outcome":"succeeded"})";
  OwnFilesWrite(records, whole + "\n" + R"({"format":1,"started":"2000-01-0)");
  const JobRun run = Corvane(folder, OwnFilesJob(9, {"/BACKUP"}));
  EXPECT_NE(run.status, kExitSuccess);
  const JobHistory history = ReadJobHistory(records);
  EXPECT_TRUE(history.error.empty()) << history.error;
  EXPECT_EQ(history.skipped, 1) << ReadAll(records);
  ASSERT_EQ(history.entries.size(), 2u) << ReadAll(records);
  EXPECT_EQ(history.entries[0].outcome, "device not found");
  EXPECT_EQ(history.entries[1].outcome, "succeeded");
  EXPECT_EQ(ReadAll(records).back(), '\n');
}

// A fleet run killed while it wrote its last result leaves that line cut off; a resume skips it
// (the controller runs again) but still refuses a file with a line that is no JSON elsewhere.
TEST(OwnFiles, AResumeSkipsOnlyACutOffLastResult) {
  JobFolder folder;
  const std::string done =
      R"({"done":true,"plan":false,"action":"backup","address":"127.0.0.1","port":40001})";
  const std::string cut = R"({"done":true,"plan":false,"action":"backup","address":"127.0.0.1","port":4)";
  struct Case {
    std::string text;
    bool read;
  };
  const std::vector<Case> cases = {
      {done + "\n" + cut, true},
      {done + "\n" + cut + "\n", false},
      {cut + "\n" + done + "\n", false},
  };
  for (const auto& c : cases) {
    const std::string path = folder.path() + "/results.jsonl";
    OwnFilesWrite(path, c.text);
    std::map<std::string, nlohmann::json> found;
    std::string error;
    EXPECT_EQ(ReadDoneControllers(path, FindFleetAction("backup"), found, error), c.read) << c.text << error;
    if (c.read) EXPECT_EQ(found.count("127.0.0.1:40001"), 1u);
    // The bytes of the file read the same.
    std::map<std::string, nlohmann::json> fromBytes;
    std::string bytesError;
    EXPECT_EQ(ParseDoneControllers(c.text, path, FindFleetAction("backup"), fromBytes, bytesError), c.read)
        << c.text;
    EXPECT_EQ(fromBytes, found) << c.text;
    EXPECT_EQ(bytesError, error) << c.text;
  }
}

TEST(OwnFiles, AProjectFolderWithALinkIsNeitherLoadedNorPacked) {
  JobFolder folder;
  const std::string work = folder.path() + "/work/";
  TKeloProject sample("");
  sample.SetFileName(CORVANE_SAMPLE_PROJECT);
  ASSERT_TRUE(sample.ExtractTo(work, nullptr));
  OwnFilesWrite(folder.path() + "/outside/KEY.TXT", "secret of another kind");
  ::chmod((folder.path() + "/outside/KEY.TXT").c_str(), 0600);
  ASSERT_EQ(::symlink((folder.path() + "/outside/KEY.TXT").c_str(), (work + "SendRoot/NOTES.TXT").c_str()),
            0);

  auto sim = OwnFilesSim(folder.path() + "/card");
  const JobRun run = Corvane(folder, OwnFilesJob(sim->Port(0), {"/LOAD", work + "DEMOLINE.70K"}));
  EXPECT_NE(run.status, kExitSuccess) << run.out;
  EXPECT_NE(run.out.find("Project folder entry is a symbolic link: " + work + "SendRoot/NOTES.TXT"),
            std::string::npos)
      << run.out << run.err;
  EXPECT_FALSE(fs::exists(folder.path() + "/card/NOTES.TXT"));
  EXPECT_TRUE(sim->controller(0).Running()) << "refused before the halt";

#ifdef CORVANE_ARCHIVE_TOOL
  const std::string out = folder.path() + "/pack.txt";
  const int raw = std::system(("'" CORVANE_ARCHIVE_TOOL "' pack '" + work + "' '" + folder.path() +
                               "/PACKED.ZIP' >'" + out + "' 2>&1")
                                  .c_str());
  EXPECT_NE(WEXITSTATUS(raw), 0) << ReadAll(out);
  EXPECT_NE(ReadAll(out).find("symbolic link"), std::string::npos) << ReadAll(out);
  EXPECT_FALSE(fs::exists(folder.path() + "/PACKED.ZIP"));
  EXPECT_TRUE(fs::exists(work + "DEMOLINE.70K")) << "the folder stays as it was";
#endif
}

TEST(OwnFiles, APasswordOfTheCommandLineLeavesTheProcessArguments) {
  JobFolder folder;
  // Nothing answers there: the job waits for its time-out while the arguments are looked at.
  std::string arguments;
  const JobRun run = Corvane(folder,
                             {"/CONSOLE", "/IP", "127.0.0.1", "/PORT", "9", "/TIMEOUT", "3000", "/USERNAME",
                              "service", "/PASSWORD", "orvex-secret", "/BACKUP"},
                             {}, [&](pid_t pid, const std::string&) {
                               const std::string cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
                               for (int i = 0; i < 500; ++i) {
                                 arguments = ReadAll(cmdline);
                                 if (arguments.find("/BACKUP") != std::string::npos &&
                                     arguments.find("orvex-secret") == std::string::npos)
                                   break;
                                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
                               }
                             });
  EXPECT_NE(arguments.find("/PASSWORD"), std::string::npos) << arguments;
  EXPECT_EQ(arguments.find("orvex-secret"), std::string::npos) << arguments;
  EXPECT_EQ(run.out.find("orvex-secret"), std::string::npos);
}

// A history remote of the settings that holds a password is refused as a job file's is: nothing
// is sent, and no message shows the password or the user.
TEST(OwnFiles, ARemoteSettingWithAPasswordIsNotPushedTo) {
  JobFolder folder;
  fs::create_directories(folder.path() + "/.config/Kelo");
  std::ofstream(folder.path() + "/.config/Kelo/Corvane.conf")
      << "[Software]\nKelo\\Utils\\Corvane\\History_Remote=https://tech:s3cret@127.0.0.1:9/history.git\n";
  auto sim = OwnFilesSim(folder.path() + "/card");
  OwnFilesWrite(folder.path() + "/card/A.TXT", "a");
  const JobRun run = Corvane(folder, OwnFilesJob(sim->Port(0), {"/BACKUP"}));
  EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
  EXPECT_NE(
      run.err.find("HISTORY NOT PUSHED: the history's remote (setting History_Remote) holds a password"),
      std::string::npos)
      << run.err;
  for (const std::string& text : {run.out, run.err, ReadAll(folder.path() + "/LOGFILE.TXT")})
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

}  // namespace
}  // namespace corvane::test
