// Command-line jobs run by the corvane executable on the console against the simulator: what they do
// to the controller, what they print, their exit status, and that a password never shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleJobArguments.h"
#include "JobRun.h"
#include "SimSupport.h"
#include "jobs/ExitCodes.h"
#include "jobs/JobRecord.h"
#include "operations/ArchiveManifest.h"
#include "operations/JobScratch.h"
#include "operations/OperationRunner.h"
#include "plcsim/Simulator.h"
#include "projects/KeloProject.h"
#include "protocol/SynZebLinkL1.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Creates the card folder, starts the named example simulator with its controller's card in that
// folder and EEPROM programming shortened to 200 ms, and only then calls `adjust`, so a test's own
// setting overrides these defaults; with a null `adjust` they stay as set here.
std::unique_ptr<plcsim::Simulator> Start(
    const std::string& example, const std::string& card,
    const std::function<void(plcsim::ControllerConfig&)>& adjust = nullptr) {
  // The folder must exist before Start returns, because tests write card files into it straight
  // after.
  fs::create_directories(card);
  return StartExampleSimulator(example, [&](plcsim::ControllerConfig& c) {
    c.cardFolder = card;
    c.eepromProgrammingMs = 200;
    if (adjust) adjust(c);
  });
}

// Waits (at most a minute) until the run's standard output holds `text`.
bool WaitForOutput(const std::string& outFile, const std::string& text) {
  // 3000 polls of 20 ms each make the minute: 3000 × 20 ms = 60 s. The whole file is read again on
  // each poll, so text split across two writes is still found.
  for (int i = 0; i < 3000; ++i) {
    if (ReadAll(outFile).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A timeout gives false rather than failing, so the caller decides with EXPECT_TRUE whether that
  // is an error.
  return false;
}

// A second HOME whose data folder is the first one's, for two jobs on one data folder at once.
void ShareDataFolder(const JobFolder& first, const JobFolder& second) {
  // The first data folder is created before linking so the linked Documents folder exists; the
  // second HOME then reaches the very same files through the symbolic link.
  fs::create_directories(first.Data());
  fs::create_directory_symlink(first.path() + "/Documents", second.path() + "/Documents");
}

// Names in the folder (not below it), sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  // With the error_code overload, a missing folder gives an empty list instead of throwing, so
  // tests can count on a folder a job has removed.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting makes front() and index comparisons repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// DEMOLINE with changes, packed as a new archive at `archive`.
void ChangedSample(const std::string& work, const std::string& archive,
                   const std::function<void(const std::string& folder)>& change) {
  // The sample archive is unpacked into `work`, changed there, and packed again into `archive`.
  TKeloProject sample("");
  sample.SetFileName(CORVANE_SAMPLE_PROJECT);
  // ASSERT_TRUE in a void helper returns from the helper only; the calling test goes on, with the
  // failure already recorded.
  ASSERT_TRUE(sample.ExtractTo(work, nullptr));
  change(work);
  TKeloProject changed("");
  changed.SetFolder(work);
  ASSERT_TRUE(changed.ArchiveFolder(archive, nullptr));
}

// A plain backup of a series K controller with one card file: success status, the header and
// download lines, exactly one PUMPSTATION_*.ZIP archive in Backup, and a log that ends its
// session.
TEST(ConsoleJob, BackupOnly) {
  JobFolder folder;
  auto sim = Start("series-k.json", folder.path() + "/card");
  // The card file is written after Start, through the folder the simulator serves as its card.
  std::ofstream(folder.path() + "/card/A.TXT") << "a";
  const JobRun run = Corvane(folder, At(sim->Port(0), {"/BACKUP"}));
  EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
  EXPECT_NE(run.out.find(">> CREATING BACKUP - CPU-K64 FW6.4 (127.0.0.1)\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(">> DOWNLOADING FILE: //A.TXT... Ok\n"), std::string::npos) << run.out;
  int archives = 0;
  for (const auto& e : fs::directory_iterator(folder.Data() + "Backup"))
    archives += e.path().filename().string().rfind("PUMPSTATION_", 0) == 0 && e.path().extension() == ".ZIP";
  EXPECT_EQ(archives, 1);
  const std::string log = ReadAll(folder.path() + "/LOGFILE.TXT");
  EXPECT_NE(log.find("END OF LOG SESSION"), std::string::npos);
  EXPECT_NE(log.find("ARCHIVING BACKUP"), std::string::npos);
}

// A load into a controller with EEPROM enabled, with /SETRTC and a hot restart: the EEPROM is
// programmed once, the clock is set, the last command is the hot restart, the controller runs
// again, and the project's CONFIG.INI is on the card.
TEST(ConsoleJob, LoadChecksTheEepromFlashesSetsTheClockAndRestarts) {
  JobFolder folder;
  auto sim = Start("series-k.json", folder.path() + "/card",
                   [](plcsim::ControllerConfig& c) { c.eepromEnabled = true; });
  const JobRun run =
      Corvane(folder, At(sim->Port(0), {"/LOAD", CORVANE_SAMPLE_PROJECT, "/SETRTC", "/RESTART", "HOT"}));
  EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
  // Each phrase must appear as a whole output line, with the ">> " prefix and the newline.
  for (const char* line : {"CHECKING EEPROM", "EEPROM IS ENABLED", "PROGRAMMING EEPROM...", "PLC RESTARTED."})
    EXPECT_NE(run.out.find(std::string(">> ") + line + "\n"), std::string::npos) << line << "\n" << run.out;
  auto& plc = sim->controller(0);
  EXPECT_EQ(plc.EepromProgrammings(), 1);
  EXPECT_TRUE(plc.Clock().set);
  ASSERT_FALSE(plc.Commands().empty());
  EXPECT_EQ(plc.Commands().back(), kCommandHotRestart);
  EXPECT_TRUE(plc.Running());
  EXPECT_EQ(ReadAll(folder.path() + "/card/CONFIG.INI"), "[line]\nname=DEMOLINE\nspeed=42\n");
}

// Three loads with a cold restart. The default and /VERIFY read the project back; /NOVERIFY does
// not, so the same corrupted byte then goes unnoticed and the job still succeeds.
TEST(ConsoleJob, LoadIsVerifiedUnlessSwitchedOff) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    bool corrupt;
    int status;
    bool verified;
  };
  const std::vector<Case> cases = {
      {"default", {}, false, kExitSuccess, true},
      {"a byte stored wrongly", {"/VERIFY"}, true, kExitOperationFailed, true},
      {"/NOVERIFY", {"/NOVERIFY"}, true, kExitSuccess, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JobFolder folder;
    auto sim = Start("series-k.json", folder.path() + "/card", [&](plcsim::ControllerConfig& cfg) {
      // The simulator stores CONFIG.INI with a wrong byte; the 3 here is the offset that the
      // verification report below names.
      if (c.corrupt) cfg.faults.corruptWrite.push_back(plcsim::WriteCorruption{"//CONFIG.INI", 3, 1});
    });
    std::vector<std::string> options{"/LOAD", CORVANE_SAMPLE_PROJECT, "/RESTART", "COLD"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const JobRun run = Corvane(folder, At(sim->Port(0), options));
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    // Exactly one of the two lines must appear: the verifying line when verification runs, the
    // switched-off line when it does not.
    EXPECT_EQ(run.out.find(">> VERIFYING PROJECT\n") != std::string::npos, c.verified) << run.out;
    EXPECT_EQ(run.out.find(">> VERIFICATION SWITCHED OFF: WHAT WAS LOADED WAS NOT READ BACK\n") !=
                  std::string::npos,
              !c.verified)
        << run.out;
    if (c.corrupt && c.verified) {
      EXPECT_NE(run.out.find(">> DISK FILE //CONFIG.INI... DIFFERS at byte 3\n"), std::string::npos)
          << run.out;
      EXPECT_NE(run.out.find(">> Verification failed!\n"), std::string::npos) << run.out;
      // After a failed verification only the halt was sent; the requested COLD restart never
      // followed.
      EXPECT_EQ(sim->controller(0).Commands(), (std::vector<uint16_t>{kCommandHalt}))
          << "no restart after it";
    }
  }
}

// Requests that change a controller: memory and scratchpad writes, commands, clock, configuration,
// and the file service's creating opens and writes.
int ChangingRequests(const plcsim::Simulator& sim) {
  // Counts every request the simulator recorded that could change the controller; 0 means the job
  // stopped before touching it.
  int changing = 0;
  for (const auto& r : sim.Requests()) {
    // Service 40 counts in only two shapes: sub-command 5, or sub-command 2 with 6 in the second
    // data byte. The size check comes first, so a request with fewer than two data bytes is never
    // indexed past its end.
    const bool create = r.service == 40 && r.subCommand == 2 && r.data.size() > 1 && r.data[1] == 6;
    const bool write = r.service == 40 && r.subCommand == 5;
    // The conditions are OR'ed into one bool, so a request counts once even if several match.
    changing += r.service == 3 || r.service == 8 || r.service == 9 || r.service == 12 || r.service == 34 ||
                create || write;
  }
  return changing;
}

// A series K project into a series L controller. Without an option nothing is sent and the job
// fails; with /DATAONLY only the card files are loaded. In both cases the program header stays as
// it was.
TEST(ConsoleJob, ProgramOfAnotherSeriesSendsNothingUnlessDataAloneIsMeant) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    int status;
  };
  const std::vector<Case> cases = {
      {"a series K project into a series L controller", {}, kExitOperationFailed},
      {"/DATAONLY", {"/DATAONLY"}, kExitSuccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JobFolder folder;
    auto sim = Start("series-l-password.json", folder.path() + "/card", [](plcsim::ControllerConfig& cfg) {
      // The example's credentials are cleared so the job needs none, and only the program's series
      // decides the outcome.
      cfg.user.clear();
      cfg.password.clear();
    });
    // The header is taken before the job so that any change made by the job can be detected
    // afterwards.
    const std::vector<uint8_t> header = sim->controller(0).ProgramHeader();
    std::vector<std::string> options{"/LOAD", CORVANE_SAMPLE_PROJECT};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const JobRun run = Corvane(folder, At(sim->Port(0), options));
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_EQ(sim->controller(0).ProgramHeader(), header) << "the controller keeps its program";
    if (c.status == kExitSuccess) {
      EXPECT_NE(run.out.find(">> DATA ONLY: THE PROJECT'S PROGRAM AND TABLES ARE NOT LOADED\n"),
                std::string::npos)
          << run.out;
      EXPECT_EQ(ReadAll(folder.path() + "/card/CONFIG.INI"), "[line]\nname=DEMOLINE\nspeed=42\n");
      // Under /DATAONLY no program line is printed, since no program is handled.
      EXPECT_EQ(run.out.find(">> PLC PROGRAM:"), std::string::npos) << run.out;
    } else {
      EXPECT_NE(run.out.find(">> The project's program does not fit this controller!\n"), std::string::npos)
          << run.out;
      // The series check must come before any changing request, not just before the program write.
      EXPECT_EQ(ChangingRequests(*sim), 0) << "nothing reached the controller";
      EXPECT_TRUE(sim->controller(0).Commands().empty());
      EXPECT_TRUE(sim->controller(0).Running());
    }
  }
}

// Unattended, the project's first program file is its program; another file of the controller's series
// is not taken in its place.
TEST(ConsoleJob, AProjectWhoseFirstProgramDoesNotFitIsNotLoaded) {
  // The sample is unpacked and its series K program copied as AAA.70L. Although DEMOLINE.70K is
  // named on the command line, the job selects AAA.70L and refuses it, sending nothing.
  JobFolder folder;
  auto sim = Start("series-k.json", folder.path() + "/card");
  const std::string project = folder.path() + "/proj/";
  TKeloProject sample("");
  sample.SetFileName(CORVANE_SAMPLE_PROJECT);
  ASSERT_TRUE(sample.ExtractTo(project, nullptr));
  // Named so it sorts ahead of DEMOLINE.70K.
  fs::copy_file(project + "DEMOLINE.70K", project + "AAA.70L");  // first in the list, of series L
  const std::vector<uint8_t> header = sim->controller(0).ProgramHeader();
  const JobRun run = Corvane(folder, At(sim->Port(0), {"/LOAD", project + "DEMOLINE.70K"}));
  EXPECT_EQ(run.status, kExitOperationFailed) << run.out << run.err;
  EXPECT_NE(run.out.find(">> SELECTED SOURCE CODE FILE: " + project + "AAA.70L\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(">> The project's program does not fit this controller!\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(ChangingRequests(*sim), 0) << "nothing reached the controller";
  EXPECT_EQ(sim->controller(0).ProgramHeader(), header);
  EXPECT_TRUE(sim->controller(0).Running());
}

// Two controllers on one port at 127.0.0.8 and 127.0.0.10: a zero-padded address is read in decimal,
// as the connection reads it, and reaches the one it names; octal would name the other.
TEST(ConsoleJob, AZeroPaddedAddressIsReadInDecimal) {
  JobFolder folder;
  std::vector<std::unique_ptr<plcsim::Simulator>> sims;
  for (const char* address : {"127.0.0.8", "127.0.0.10"}) {
    plcsim::SimulatorConfig config;
    std::string error;
    ASSERT_TRUE(plcsim::ReadConfigFile(ExamplePath("series-k.json"), config, error)) << error;
    config.controllers.resize(1);
    config.controllers[0].bindAddress = address;
    // The first simulator binds port 0 and so gets a free port; the second reuses that number,
    // which works because the two bind to different addresses.
    config.controllers[0].port = sims.empty() ? 0 : sims[0]->Port(0);
    // No card folder: this test sets only the clock.
    config.controllers[0].cardFolder.reset();
    sims.push_back(plcsim::Simulator::FromConfig(config, error));
    ASSERT_TRUE(sims.back() && sims.back()->Start(error)) << address << ": " << error;
  }
  const std::string port = std::to_string(sims[0]->Port(0));
  const JobRun run =
      Corvane(folder, {"/CONSOLE", "/IP", "127.000.000.010", "/PORT", port, "/TIMEOUT", "300", "/SETRTC"});
  EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
  // The first simulator has recorded no request at all, so the job never reached it.
  EXPECT_TRUE(sims[0]->Requests().empty()) << "the controller at 127.0.0.8 was asked";
  EXPECT_FALSE(sims[1]->Requests().empty());

  // A hexadecimal part is refused as usage before any connection is made, which is why no /TIMEOUT
  // is given.
  const JobRun hex = Corvane(folder, {"/CONSOLE", "/IP", "0x7f.0.0.10", "/PORT", port, "/SETRTC"});
  EXPECT_EQ(hex.status, kExitUsage) << hex.out << hex.err;
  EXPECT_NE(hex.err.find("/IP: \"0x7f.0.0.10\" is not a valid address"), std::string::npos) << hex.err;
}

// The backup archive of a job folder (the one there is).
std::string OnlyArchive(const JobFolder& folder) {
  // Returns the last .ZIP the iteration meets, or an empty string if there is none; without the
  // error_code overload, a missing Backup folder throws.
  std::string archive;
  for (const auto& e : fs::directory_iterator(folder.Data() + "Backup"))
    if (e.path().extension() == ".ZIP") archive = e.path().string();
  return archive;
}

// A full card is reported with the needed and free sizes, 1 kB against 0 kB, before anything is
// written or the controller is halted; it keeps running.
TEST(ConsoleJob, AFullCardStopsTheLoadBeforeTheHalt) {
  JobFolder folder;
  auto sim = Start("series-k.json", folder.path() + "/card",
                   [](plcsim::ControllerConfig& c) { c.faults.cardFull = true; });
  const JobRun run = Corvane(folder, At(sim->Port(0), {"/LOAD", CORVANE_SAMPLE_PROJECT}));
  EXPECT_EQ(run.status, kExitOperationFailed) << run.out << run.err;
  EXPECT_NE(
      run.out.find(
          ">> The controller's memory card is full: the project's card files need 1 kB, 0 kB are free\n"),
      std::string::npos)
      << run.out;
  EXPECT_EQ(ChangingRequests(*sim), 0) << "nothing reached the controller";
  EXPECT_TRUE(sim->controller(0).Running());
}

// The open announces another size than the file's information then tells (a file the controller's
// program went on writing): the file is read whole all the same, never past its end.
TEST(ConsoleJob, AFileOfAnotherSizeThanAnnouncedIsReadWhole) {
  // The card holds 2000 bytes in LOG/A.TXT, while the open announces 3, 5000 or 0. For 3 the lines
  // read "3 bytes announced, 2000 bytes read"; the archived copy must be all 2000 bytes in every
  // case.
  struct Case {
    const char* what;
    uint32_t announced;
  };
  const std::vector<Case> cases = {{"announced short", 3}, {"announced long", 5000}, {"announced empty", 0}};
  const std::string content(2000, 'q');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JobFolder folder;
    auto sim = Start("series-k.json", folder.path() + "/card", [&](plcsim::ControllerConfig& cfg) {
      cfg.faults.announceSize.push_back({"//LOG/A.TXT", c.announced, false});
    });
    fs::create_directories(folder.path() + "/card/LOG");
    std::ofstream(folder.path() + "/card/LOG/A.TXT") << content;
    const JobRun run = Corvane(folder, At(sim->Port(0), {"/BACKUP"}));
    EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
    const std::string sizes = std::to_string(c.announced) + " bytes announced, 2000 bytes read";
    EXPECT_NE(run.out.find(">> DOWNLOADING FILE: //LOG/A.TXT... Ok (" + sizes + ")\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(">> ***** WARNING: The controller announced another size for //LOG/A.TXT: " +
                           sizes + " *****\n"),
              std::string::npos)
        << run.out;
    // Card paths reappear under SendRoot/ in the archive: //LOG/A.TXT is SendRoot/LOG/A.TXT.
    TKeloProject project(folder.path() + "/");
    project.SetFileName(OnlyArchive(folder));
    const std::string into = folder.path() + "/x/";
    ASSERT_TRUE(project.ExtractTo(into, nullptr));
    EXPECT_EQ(ReadAll(into + "SendRoot/LOG/A.TXT"), content);
  }
}

// corvane run as Corvane() runs it, with a small file system of its own (a mount namespace of the
// child) over the data folder's Backup folder. Status 99: the file system could not be made here.
JobRun CorvaneOnSmallDisk(const JobFolder& folder, const std::vector<std::string>& arguments) {
  // The child runs `unshare --mount --propagation private sh -c COMMAND sh BACKUP EXECUTABLE
  // ARGS...`. In sh, $0 is "sh" and $1 is the Backup folder; the script mounts a 64 kB tmpfs
  // there, then shift and exec run the executable with its arguments, so only the child sees the
  // small disk.
  const std::string backup = folder.Data() + "Backup";
  fs::create_directories(backup);
  // A failed mount exits 99 before the job starts, which the caller takes as "cannot test here".
  std::string command = "mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 99; shift; exec \"$@\"";
  std::vector<std::string> argv{"unshare", "--mount", "--propagation", "private",         "sh", "-c",
                                command,   "sh",      backup,          CORVANE_EXECUTABLE};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::string outFile = folder.path() + "/stdout.txt";
  const std::string errFile = folder.path() + "/stderr.txt";
  // The child changes into the job folder, so relative paths resolve there; it sends its output
  // and errors to the two files and sets its own HOME and config folder.
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.path().c_str()) != 0) _exit(127);
    // Both files are created or truncated with mode 0600, then put on descriptors 1 and 2.
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    setenv("HOME", folder.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder.path() + "/.config").c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    // With CORVANE_PASSWORD unset, the only password the job gets is one a test passes itself.
    unsetenv("CORVANE_PASSWORD");
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execvp("unshare", raw.data());
    // Reached only if execvp fails; it also gives 99, so the test is skipped. _exit skips the
    // atexit handlers and stdio buffers copied from the test process.
    _exit(99);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  JobRun run;
  // A child ended by a signal gives -1, so it cannot be mistaken for an exit status.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = ReadAll(outFile);
  run.err = ReadAll(errFile);
  return run;
}

// A 256 kB card file cannot fit into the 64 kB file system over Backup. The job must fail and name
// the Backup path of the archive it was writing, not print the generic error.
TEST(ConsoleJob, AFullDiskSaysWhichFolder) {
  // Mounting in a new mount namespace needs root here, so other users skip the test.
  if (geteuid() != 0) GTEST_SKIP() << "a file system of the test's own needs root";
  JobFolder folder;
  auto sim = Start("series-k.json", folder.path() + "/card");
  std::ofstream(folder.path() + "/card/BIG.BIN") << std::string(256 * 1024, 'b');
  const JobRun run = CorvaneOnSmallDisk(folder, At(sim->Port(0), {"/BACKUP"}));
  // 99 comes from the mount or exec failing in CorvaneOnSmallDisk, not from the job.
  if (run.status == 99) GTEST_SKIP() << "no mount namespace here: " << run.err;
  EXPECT_EQ(run.status, kExitOperationFailed) << run.out << run.err;
  EXPECT_NE(run.out.find(">> No space left on the PC's disk: " + folder.Data() + "Backup/PUMPSTATION_"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find(kErrorOccurred), std::string::npos) << run.out;
}

// A protected series L controller, backed up with credentials, gets an archive named after its
// program, PACKLINE3_, with no NOPROG folder or archive left; the job record names the same
// archive.
TEST(ConsoleJob, AProtectedControllersBackupIsNamedAfterItsProgram) {
  JobFolder folder;
  auto sim = Start("series-l-password.json", folder.path() + "/card");
  const JobRun run =
      Corvane(folder, At(sim->Port(0), {"/BACKUP", "/USERNAME", "service"}), {"CORVANE_PASSWORD=orvex"});
  EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
  const std::string archive = fs::path(OnlyArchive(folder)).filename().string();
  EXPECT_EQ(archive.rfind("PACKLINE3_", 0), 0u) << archive;
  // && short-circuits, so the Backup folder is only iterated when it exists.
  EXPECT_FALSE(fs::exists(folder.Data() + "Backup") && [&] {
    for (const auto& e : fs::directory_iterator(folder.Data() + "Backup"))
      if (e.path().filename().string().rfind("NOPROG", 0) == 0) return true;
    return false;
  }()) << "no NOPROG folder or archive left";
  std::istringstream records(ReadAll(folder.Data() + kJobRecordFile));
  nlohmann::json last;
  for (std::string line; std::getline(records, line);) last = nlohmann::json::parse(line);
  EXPECT_EQ(fs::path(last["archive"]["path"].get<std::string>()).filename().string(), archive);
}

// With one login per host and FAST transfer, the program is read in a single pass, with no refusal
// and no protection message. Exactly five distinct peers got a file-service reply.
TEST(ConsoleJob, FastBackupOfAControllerWithOneLoginPerHostRunsOnce) {
  JobFolder folder;
  auto sim = Start("series-l-password.json", folder.path() + "/card", [](plcsim::ControllerConfig& c) {
    c.loginPerHost = true;
    c.faults.delayMs = 2;
  });
  for (int i = 0; i < 20; ++i)
    std::ofstream(folder.path() + "/card/F" + std::to_string(i) + ".TXT") << std::string(500, 'f');
  const JobRun run =
      Corvane(folder, At(sim->Port(0), {"/BACKUP", "/TRANSFER", "FAST", "/USERNAME", "service"}),
              {"CORVANE_PASSWORD=orvex"});
  EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
  std::size_t passes = 0;
  // Each search starts one character past the last match, so every occurrence is counted once.
  for (std::size_t at = run.out.find(">> PLC PROGRAM:"); at != std::string::npos;
       at = run.out.find(">> PLC PROGRAM:", at + 1))
    ++passes;
  EXPECT_EQ(passes, 1u) << run.out;
  EXPECT_EQ(run.out.find("REFUSED"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(" Protected"), std::string::npos) << run.out;
  std::set<std::string> connections;
  for (const auto& r : sim->Requests())
    if (r.service == 40 && r.outcome == "reply") connections.insert(r.peer);
  EXPECT_EQ(connections.size(), 5u);
}

// Compare against a fresh backup: the same card gives SAME and status 0; after A.TXT changes, it
// gives DIFFERS, the differs status, a message on standard error, no command to the controller and
// no Compare.* leftover.
TEST(ConsoleJob, CompareExitsWithZeroWhenTheSameAndThreeWhenDifferent) {
  JobFolder folder;
  auto sim = Start("series-k.json", folder.path() + "/card");
  std::ofstream(folder.path() + "/card/A.TXT") << "a";
  ASSERT_EQ(Corvane(folder, At(sim->Port(0), {"/BACKUP"})).status, kExitSuccess);
  std::string archive;
  for (const auto& e : fs::directory_iterator(folder.Data() + "Backup"))
    if (e.path().extension() == ".ZIP") archive = e.path().string();
  ASSERT_FALSE(archive.empty());
  // A relative path is looked for in the current folder, as /LOAD's is.
  fs::copy_file(archive, folder.path() + "/P.ZIP");

  // P.ZIP is relative and is found because the job's current folder is the job folder.
  const JobRun same = Corvane(folder, At(sim->Port(0), {"/COMPARE", "P.ZIP"}));
  EXPECT_EQ(same.status, kExitSuccess) << same.out << same.err;
  EXPECT_NE(same.out.find(">> VERDICT: SAME\n"), std::string::npos) << same.out;

  // "a" becomes "b", so the one card file differs at byte 0 and one part differs.
  std::ofstream(folder.path() + "/card/A.TXT") << "b";
  const JobRun differs = Corvane(folder, At(sim->Port(0), {"/COMPARE", "P.ZIP"}));
  EXPECT_EQ(differs.status, kExitDiffers) << differs.out << differs.err;
  EXPECT_NE(differs.out.find(">> CARD FILE //A.TXT: DIFFERS at byte 0 - "), std::string::npos) << differs.out;
  EXPECT_NE(differs.out.find(">> VERDICT: DIFFERS IN 1 PART\n"), std::string::npos) << differs.out;
  EXPECT_NE(differs.err.find("differs from the project"), std::string::npos) << differs.err;
  EXPECT_TRUE(sim->controller(0).Commands().empty()) << "a comparison sends no command";
  for (const auto& e : fs::directory_iterator(folder.Data()))
    EXPECT_NE(e.path().filename().string().rfind("Compare.", 0), 0u) << e.path() << " left behind";

  // The job record carries the report.
  std::istringstream records(ReadAll(folder.Data() + kJobRecordFile));
  // Each line is parsed, and the last one, this compare job's record, stays.
  nlohmann::json last;
  for (std::string line; std::getline(records, line);) last = nlohmann::json::parse(line);
  EXPECT_EQ(last["outcome"], "differs");
  EXPECT_EQ(last["requested"]["steps"], nlohmann::json::array({"compare"}));
  EXPECT_EQ(last["comparison"]["verdict"], "differs");
  EXPECT_EQ(last["comparison"]["differingParts"], 1);
}

// Two backups of program MY.PLANT. "MY.PLANT_" (9) + yyyymmdd (8) + "_" (1) + hhnnss (6) is 24
// characters and ".ZIP" makes 28; a second backup in the same second gets the first 24 characters
// plus "_2.ZIP".
TEST(ConsoleJob, BackupsOfAProgramWithADotKeepTheirTimeAndEachItsArchive) {
  JobFolder folder;
  auto sim = Start("series-k.json", folder.path() + "/card",
                   [](plcsim::ControllerConfig& c) { c.program->generated->name = "MY.PLANT"; });
  std::ofstream(folder.path() + "/card/A.TXT") << "a";
  for (int i = 0; i < 2; ++i) {
    const JobRun run = Corvane(folder, At(sim->Port(0), {"/BACKUP"}));
    ASSERT_EQ(run.status, kExitSuccess) << run.out << run.err;
  }
  const auto names = Names(folder.Data() + "Backup");
  ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
  for (const auto& name : names) {
    // "MY.PLANT_yyyymmdd_hhnnss", maybe "_2", then ".ZIP".
    EXPECT_EQ(name.rfind("MY.PLANT_", 0), 0u) << name;
    // Sorted, '.' comes before '_', so names.front() is the name without "_2" and its first 24
    // characters are the base the other must share.
    EXPECT_TRUE(name.size() == 28 || name == names.front().substr(0, 24) + "_2.ZIP") << name;
    EXPECT_TRUE(name.ends_with(".ZIP")) << name;
    const StringList entries = EntriesOf(folder.Data() + "Backup/" + name);
    EXPECT_NE(std::find(entries.begin(), entries.end(), "SendRoot/A.TXT"), entries.end()) << name;
  }
}

// Two controllers running one program, backed up at the same moment into one data folder: each
// backup gets a folder and an archive of its own, holding only its controller's files.
TEST(ConsoleJob, TwoControllersWithOneProgramBackedUpAtOnceKeepTwoCorrectArchives) {
  // runB is made inside the first run's callback, so the second backup runs while the first is
  // still going, both writing into one data folder and one record file.
  JobFolder first, second;
  ShareDataFolder(first, second);
  auto a = Start("series-k.json", first.path() + "/card");
  auto b = Start("series-k.json", second.path() + "/card");
  std::ofstream(first.path() + "/card/A.TXT") << "only on A";
  std::ofstream(second.path() + "/card/B.TXT") << "only on B";
  JobRun runB;
  const JobRun runA = Corvane(first, At(a->Port(0), {"/BACKUP"}), {}, [&](pid_t, const std::string&) {
    runB = Corvane(second, At(b->Port(0), {"/BACKUP"}));
  });
  ASSERT_EQ(runA.status, kExitSuccess) << runA.out << runA.err;
  ASSERT_EQ(runB.status, kExitSuccess) << runB.out << runB.err;

  std::istringstream records(ReadAll(first.Data() + kJobRecordFile));
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(records, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 2u);
  // Two record lines with different paths and digests: neither job wrote over the other's archive.
  EXPECT_NE(lines[0]["archive"]["path"], lines[1]["archive"]["path"]);
  EXPECT_NE(lines[0]["archive"]["sha256"], lines[1]["archive"]["sha256"]);
  const auto names = Names(first.Data() + "Backup");
  ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names) << " only the two archives";
  int withA = 0, withB = 0;
  for (const auto& name : names) {
    const StringList entries = EntriesOf(first.Data() + "Backup/" + name);
    const bool hasA = std::find(entries.begin(), entries.end(), "SendRoot/A.TXT") != entries.end();
    const bool hasB = std::find(entries.begin(), entries.end(), "SendRoot/B.TXT") != entries.end();
    // Each archive must hold exactly one of the two card files, never both or neither.
    EXPECT_NE(hasA, hasB) << name << " holds one controller's card";
    withA += hasA;
    withB += hasB;
  }
  EXPECT_EQ(withA, 1);
  EXPECT_EQ(withB, 1);
}

// Two loads at once from one data folder, into two controllers: each extracts and verifies in a
// scratch folder of its own, and the second job's start never sweeps the first's.
TEST(ConsoleJob, TwoLoadsAtOnceEachLoadAndVerifyTheirOwnProject) {
  // Two loads through one data folder: the sample into the first controller, OTHER.ZIP, whose
  // CONFIG.INI differs, into the second. Each card must end with its own project's CONFIG.INI,
  // both jobs verify, and no scratch folder remains.
  JobFolder first, second;
  ShareDataFolder(first, second);
  const std::string other = first.path() + "/OTHER.ZIP";
  ChangedSample(first.path() + "/work/", other, [](const std::string& folder) {
    std::ofstream(folder + "SendRoot/CONFIG.INI") << "[line]\nname=OTHER\n";
  });
  // A 2 ms delay per request keeps the first load going while the second starts.
  const auto slow = [](plcsim::ControllerConfig& c) { c.faults.delayMs = 2; };
  auto a = Start("series-k.json", first.path() + "/card", slow);
  auto b = Start("series-k.json", second.path() + "/card", slow);
  JobRun runB;
  const JobRun runA = Corvane(first, At(a->Port(0), {"/LOAD", CORVANE_SAMPLE_PROJECT, "/RESTART", "COLD"}),
                              {}, [&](pid_t, const std::string& outFile) {
                                // The first job's project is extracted and on its way.
                                EXPECT_TRUE(WaitForOutput(outFile, "PROJECT LOADING - "));
                                // The second job starts only after the first printed its loading
                                // line.
                                runB = Corvane(second, At(b->Port(0), {"/LOAD", other, "/RESTART", "COLD"}));
                              });
  EXPECT_EQ(runA.status, kExitSuccess) << runA.out << runA.err;
  EXPECT_EQ(runB.status, kExitSuccess) << runB.out << runB.err;
  EXPECT_NE(runA.out.find(">> VERIFYING PROJECT\n"), std::string::npos) << runA.out;
  EXPECT_NE(runB.out.find(">> VERIFYING PROJECT\n"), std::string::npos) << runB.out;
  EXPECT_EQ(ReadAll(first.path() + "/card/CONFIG.INI"), "[line]\nname=DEMOLINE\nspeed=42\n");
  EXPECT_EQ(ReadAll(second.path() + "/card/CONFIG.INI"), "[line]\nname=OTHER\n");
  // The scratch folder is gone once both jobs have ended.
  EXPECT_FALSE(fs::exists(first.Data() + kScratchSubfolder)) << "no scratch stays";
}

// A backup killed in the middle leaves a partial folder and its scratch; the next job removes
// both, and what remains in Backup/ is the one real archive.
TEST(ConsoleJob, AKilledBackupsLeftoversAreGoneAfterTheNextJob) {
  // 30 card files of 2000 bytes, with a 3 ms delay, keep the backup busy long enough to be killed
  // while downloading. SIGKILL gives the job no chance to clean up; the next backup must remove
  // the leftover and leave one ZIP.
  JobFolder folder;
  auto sim = Start("series-k.json", folder.path() + "/card",
                   [](plcsim::ControllerConfig& c) { c.faults.delayMs = 3; });
  for (int i = 0; i < 30; ++i)
    std::ofstream(folder.path() + "/card/F" + std::to_string(i) + ".TXT") << std::string(2000, 'x');
  const JobRun killed =
      Corvane(folder, At(sim->Port(0), {"/BACKUP"}), {}, [](pid_t pid, const std::string& outFile) {
        EXPECT_TRUE(WaitForOutput(outFile, "DOWNLOADING FILE"));
        kill(pid, SIGKILL);
      });
  // Killed by a signal, the run's status is -1, not an exit status.
  ASSERT_EQ(killed.status, -1) << "killed";
  // The killed job left one entry in Backup, a folder and not an archive, and one scratch folder.
  ASSERT_EQ(Names(folder.Data() + "Backup").size(), 1u);
  EXPECT_TRUE(fs::is_directory(folder.Data() + "Backup/" + Names(folder.Data() + "Backup").front()));
  ASSERT_EQ(Names(folder.Data() + kScratchSubfolder).size(), 1u);

  const JobRun next = Corvane(folder, At(sim->Port(0), {"/BACKUP"}));
  EXPECT_EQ(next.status, kExitSuccess) << next.out << next.err;
  EXPECT_NE(next.out.find("LEFTOVER OF A JOB THAT ENDED REMOVED: "), std::string::npos) << next.out;
  const auto names = Names(folder.Data() + "Backup");
  ASSERT_EQ(names.size(), 1u) << ::testing::PrintToString(names);
  EXPECT_TRUE(names.front().ends_with(".ZIP")) << names.front();
  EXPECT_FALSE(fs::exists(folder.Data() + kScratchSubfolder));
}

// A register file among the card files is a card file: the registers get the project's own.
TEST(ConsoleJob, ACardFileNamedLikeRegistersNeverReachesTheRegisters) {
  // The project gets an extra card file, X.REM, the size of the root DEMOLINE.REM but filled with
  // one repeated byte. The job must select the root register file, the controller's registers must
  // equal it byte for byte, and X.REM must still go to the card.
  JobFolder folder;
  const std::string project = folder.path() + "/CARDREM.ZIP";
  std::string rootRegisters;
  ChangedSample(folder.path() + "/work/", project, [&](const std::string& work) {
    rootRegisters = ReadAll(work + "DEMOLINE.REM");
    std::ofstream(work + "SendRoot/X.REM", std::ios::binary) << std::string(rootRegisters.size(), '\xEE');
  });
  // The two files have equal size, so only their content can tell which was loaded.
  ASSERT_EQ(rootRegisters.size(), 512u);
  auto sim = Start("series-k.json", folder.path() + "/card");
  const JobRun run = Corvane(folder, At(sim->Port(0), {"/LOAD", project, "/RESTART", "COLD"}));
  EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
  const std::size_t chosen = run.out.find(">> SELECTED REMANENT FILE: ");
  ASSERT_NE(chosen, std::string::npos) << run.out;
  // The selected line is cut at its newline so that ends_with checks that line alone.
  const std::string line = run.out.substr(chosen, run.out.find('\n', chosen) - chosen);
  EXPECT_TRUE(line.ends_with("/Temp/DEMOLINE.REM")) << line;
  std::vector<uint8_t> registers;
  ASSERT_TRUE(sim->controller(0).PeekArea(3, 0, rootRegisters.size(), registers));
  EXPECT_EQ(std::string(registers.begin(), registers.end()), rootRegisters);
  EXPECT_EQ(ReadAll(folder.path() + "/card/X.REM"), std::string(512, '\xEE')) << "and it is on the card";
}

TEST(ConsoleJob, NothingAnswersAtTheAddress) {
  JobFolder folder;
  const uint16_t dead = 9;  // discard: nothing answers there on loopback
  // With nothing listening on the port, the job must end with the device-not-found status and name
  // the address it tried.
  const JobRun run = Corvane(folder, At(dead, {"/BACKUP"}));
  EXPECT_EQ(run.status, kExitDeviceNotFound) << run.out << run.err;
  EXPECT_NE(run.err.find("No device with such IP address was found\n(127.0.0.1)"), std::string::npos)
      << run.err;
}

// With /LOAD but no /IP, there is no controller to talk to; this is a usage error.
TEST(ConsoleJob, LoadWithoutAnAddressHasNoDevice) {
  JobFolder folder;
  const JobRun run = Corvane(folder, {"/CONSOLE", "/LOAD", CORVANE_SAMPLE_PROJECT});
  EXPECT_EQ(run.status, kExitUsage) << run.out << run.err;
  EXPECT_NE(run.out.find(">> No device selected!\n"), std::string::npos) << run.out;
}

// Credential sources for a protected controller. The environment password overrides /PASSWORD; a
// wrong password or a missing user name ends in the access status with a hint on standard error.
// Neither test password may ever appear in output, errors or log.
TEST(ConsoleJob, ProtectedControllerCredentialsAndThePasswordNeverShown) {
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    std::vector<std::string> environment;
    int status;
  };
  const std::vector<Case> cases = {
      {"no credentials", {}, {}, kExitAccess},
      {"on the command line", {"/USERNAME", "service", "/PASSWORD", "orvex"}, {}, kExitSuccess},
      {"from the environment", {"/USERNAME", "service"}, {"CORVANE_PASSWORD=orvex"}, kExitSuccess},
      {"environment wins",
       {"/USERNAME", "service", "/PASSWORD", "wrong"},
       {"CORVANE_PASSWORD=orvex"},
       kExitSuccess},
      {"wrong password", {"/USERNAME", "service", "/PASSWORD", "orvey"}, {}, kExitAccess},
      {"environment without a user name", {}, {"CORVANE_PASSWORD=orvex"}, kExitAccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JobFolder folder;
    auto sim = Start("series-l-password.json", folder.path() + "/card");
    std::vector<std::string> args{"/SETRTC"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const JobRun run = Corvane(folder, At(sim->Port(0), args), c.environment);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    // The protection-detected line is expected only when no credentials were given on the command
    // line.
    if (c.status == kExitAccess && c.extra.empty()) {
      EXPECT_NE(run.out.find(">> Password protection detected!\n"), std::string::npos) << run.out;
    }
    if (c.status == kExitAccess) {
      EXPECT_NE(run.err.find("give the credentials with /USERNAME NAME and the password in CORVANE_PASSWORD"),
                std::string::npos)
          << run.err;
    }
    // True only for the case where the environment holds a password but no /USERNAME is given.
    const bool unusedPassword = c.extra.empty() && !c.environment.empty();
    EXPECT_EQ(run.err.find("CORVANE_PASSWORD is set but not used") != std::string::npos, unusedPassword)
        << run.err;
    const std::string log = ReadAll(folder.path() + "/LOGFILE.TXT");
    for (const char* secret : {"orvex", "orvey"}) {
      EXPECT_EQ(run.out.find(secret), std::string::npos);
      EXPECT_EQ(run.err.find(secret), std::string::npos);
      EXPECT_EQ(log.find(secret), std::string::npos);
    }
  }
}

// A restart the job cannot do would leave a loaded controller halted behind an exit status 0.
TEST(ConsoleJob, AnInvalidRestartWordSendsNothing) {
  // The lowercase "cold" is rejected as usage before any request, so a load cannot go ahead and
  // then fail to restart.
  JobFolder folder;
  auto sim = Start("series-k.json", folder.path() + "/card");
  const JobRun run = Corvane(folder, At(sim->Port(0), {"/LOAD", CORVANE_SAMPLE_PROJECT, "/RESTART", "cold"}));
  EXPECT_EQ(run.status, kExitUsage) << run.out << run.err;
  EXPECT_NE(run.err.find("/RESTART takes COLD, HOT or RUN (in capitals), not \"cold\""), std::string::npos)
      << run.err;
  EXPECT_TRUE(sim->Requests().empty());
}

// SIGINT once downloading has started: the canceled status and message, the log entry, and no
// command sent, so the requested COLD restart never ran.
TEST(ConsoleJob, InterruptCancelsTheBackup) {
  JobFolder folder;
  auto sim = Start("series-k.json", folder.path() + "/card",
                   [](plcsim::ControllerConfig& c) { c.faults.delayMs = 3; });
  for (int i = 0; i < 30; ++i)
    std::ofstream(folder.path() + "/card/F" + std::to_string(i) + ".TXT") << std::string(2000, 'x');
  // The callback polls up to 600 times at 50 ms, that is 30 s, and sends SIGINT even if the text
  // never appeared.
  const JobRun run = Corvane(
      folder, At(sim->Port(0), {"/BACKUP", "/RESTART", "COLD"}), {},
      [](pid_t pid, const std::string& outFile) {
        // Once the card files move, the backup can be stopped.
        for (int i = 0; i < 600 && ReadAll(outFile).find("DOWNLOADING FILE") == std::string::npos; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(pid, SIGINT);
      });
  EXPECT_EQ(run.status, kExitCanceled) << run.out << run.err;
  EXPECT_NE(run.out.find(">> Operation canceled!\n"), std::string::npos) << run.out;
  EXPECT_TRUE(sim->controller(0).Commands().empty()) << "nothing after the canceled backup ran";
  EXPECT_NE(ReadAll(folder.path() + "/LOGFILE.TXT").find("Operation canceled!"), std::string::npos);
}

// timeout, systemd and a closed ssh session stop a job as Ctrl+C does: at the next point that
// allows it, with the canceled ending, the log, the record, and an exit status for the signal.
TEST(ConsoleJob, TermAndHangUpDuringAnUploadCancelLikeCtrlC) {
  // SIGTERM and SIGHUP during an upload must each end like Ctrl+C, with their own exit status.
  const struct {
    int signal;
    const char* name;
    int status;
  } cases[] = {{SIGTERM, "SIGTERM", kExitTerminated}, {SIGHUP, "SIGHUP", kExitHangUp}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobFolder folder;
    auto sim = Start("series-k.json", folder.path() + "/card");
    for (int i = 0; i < 30; ++i)
      std::ofstream(folder.path() + "/card/F" + std::to_string(i) + ".TXT") << std::string(2000, 'x');
    // A first backup, at full speed, provides the archive to load.
    ASSERT_EQ(Corvane(folder, At(sim->Port(0), {"/BACKUP"})).status, kExitSuccess);
    std::string archive;
    for (const auto& e : fs::directory_iterator(folder.Data() + "Backup"))
      if (e.path().extension() == ".ZIP") archive = e.path().string();
    ASSERT_FALSE(archive.empty());
    auto& plc = sim->controller(0);
    // The delay is set only now, so the upload, not the backup, is slow enough to be interrupted.
    plc.UpdateFaults([](plcsim::Faults& f) { f.delayMs = 3; });

    const JobRun run = Corvane(
        folder, At(sim->Port(0), {"/LOAD", archive, "/RESTART", "COLD"}), {},
        [&c](pid_t pid, const std::string& outFile) {
          for (int i = 0; i < 600 && ReadAll(outFile).find("UPLOADING FILE") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          kill(pid, c.signal);
        });
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE(run.out.find(std::string(">> STOP REQUESTED (") + c.name +
                           "): CANCELING AT THE NEXT POINT THAT "
                           "ALLOWS IT - THE PLC MAY BE LEFT HALTED\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(">> Operation canceled!\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(std::string("corvane: ") + c.name + ": canceling"), std::string::npos) << run.err;
    // The halt went out before the signal; no restart followed the cancel.
    EXPECT_EQ(plc.Commands(), (std::vector<uint16_t>{kCommandHalt}))
        << "halted, and no restart after the cancel";
    EXPECT_NE(ReadAll(folder.path() + "/LOGFILE.TXT").find("THE PLC MAY BE LEFT HALTED"), std::string::npos);

    // The last raw line is kept and parsed once: the canceled load's record, which carries the
    // signal name and the exit status.
    std::istringstream records(ReadAll(folder.Data() + kJobRecordFile));
    std::string last;
    for (std::string line; std::getline(records, line);) last = line;
    const auto record = nlohmann::json::parse(last);
    EXPECT_EQ(record["outcome"], "canceled");
    EXPECT_EQ(record["exitCode"], c.status);
    EXPECT_EQ(record["signal"], c.name);
  }
}

// Four jobs on one data folder: a backup, a load that fails verification, a clock set with an
// environment password, and a job at a dead port. They give four record lines, each with its run's
// exit status, none holding the password.
TEST(ConsoleJob, EveryJobAppendsOneRecordLineWithoutThePassword) {
  JobFolder folder;
  auto sim = Start("series-k.json", folder.path() + "/card", [](plcsim::ControllerConfig& c) {
    c.faults.corruptWrite.push_back(plcsim::WriteCorruption{"//CONFIG.INI", 3, 1});
  });
  auto locked = Start("series-l-password.json", folder.path() + "/card-l");
  // A braced initializer list is evaluated left to right, so the jobs run in this order and record
  // lines match runs by index.
  const std::vector<JobRun> runs = {
      Corvane(folder, At(sim->Port(0), {"/BACKUP"})),
      Corvane(folder, At(sim->Port(0), {"/LOAD", CORVANE_SAMPLE_PROJECT, "/RESTART", "COLD"})),
      Corvane(folder, At(locked->Port(0), {"/SETRTC", "/USERNAME", "service"}), {"CORVANE_PASSWORD=orvex"}),
      Corvane(folder, At(9, {"/BACKUP"})),
  };
  const std::string text = ReadAll(folder.Data() + kJobRecordFile);
  EXPECT_EQ(text.find("orvex"), std::string::npos);
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), runs.size()) << text;
  for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(lines[i]["exitCode"], runs[i].status) << i;

  const auto& backup = lines[0];
  EXPECT_EQ(backup["outcome"], "succeeded");
  EXPECT_EQ(backup["controller"]["address"], "127.0.0.1");
  EXPECT_EQ(backup["requested"]["steps"], nlohmann::json::array({"backup"}));
  uint64_t size = 0;
  std::string sha256;
  // FileDigest computes size and SHA-256 from the archive on disk; the record must hold the same
  // values.
  ASSERT_TRUE(FileDigest(backup["archive"]["path"].get<std::string>(), size, sha256)) << backup.dump();
  EXPECT_EQ(backup["archive"]["sha256"], sha256);
  EXPECT_EQ(backup["archive"]["size"], size);

  const auto& load = lines[1];
  EXPECT_EQ(load["outcome"], "failed");
  EXPECT_EQ(load["steps"].back()["step"], "load");
  EXPECT_EQ(load["steps"].back()["message"], "Verification failed!");
  bool differs = false;
  // A later matching part overwrites `differs`, so the last CONFIG.INI part decides.
  for (const auto& part : load["verification"])
    if (part["part"] == "DISK FILE //CONFIG.INI")
      differs = part["result"] == "differs" && part["differsAt"] == 3;
  EXPECT_TRUE(differs) << load["verification"].dump();

  EXPECT_EQ(lines[2]["outcome"], "succeeded");
  EXPECT_EQ(lines[2]["requested"]["userName"], "service");
  EXPECT_EQ(lines[3]["outcome"], "device not found");
  // A job that found no device records a null controller.
  EXPECT_TRUE(lines[3]["controller"].is_null());
}

}  // namespace
}  // namespace corvane::test
