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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "JobRun.h"
#include "SimSupport.h"
#include "jobs/ExitCodes.h"
#include "jobs/JobRecord.h"
#include "operations/ArchiveManifest.h"
#include "plcsim/Simulator.h"
#include "protocol/SynZebLinkL1.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<plcsim::Simulator> Start(const std::string& example, const std::string& card,
                                         const std::function<void(plcsim::ControllerConfig&)>& adjust = nullptr) {
  fs::create_directories(card);
  return StartExampleSimulator(example, [&](plcsim::ControllerConfig& c) {
    c.cardFolder = card;
    c.eepromProgrammingMs = 200;
    if (adjust) adjust(c);
  });
}

std::vector<std::string> At(uint16_t port, std::vector<std::string> rest) {
  std::vector<std::string> a{"/CONSOLE", "/IP", "127.0.0.1", "/PORT", std::to_string(port), "/TIMEOUT", "300"};
  a.insert(a.end(), rest.begin(), rest.end());
  return a;
}

TEST(ConsoleJob, BackupOnly) {
  JobFolder folder;
  auto sim = Start("series-k.json", folder.path() + "/card");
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

TEST(ConsoleJob, LoadChecksTheEepromFlashesSetsTheClockAndRestarts) {
  JobFolder folder;
  auto sim = Start("series-k.json", folder.path() + "/card", [](plcsim::ControllerConfig& c) { c.eepromEnabled = true; });
  const JobRun run = Corvane(folder, At(sim->Port(0), {"/LOAD", CORVANE_SAMPLE_PROJECT, "/SETRTC", "/RESTART", "HOT"}));
  EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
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
      if (c.corrupt) cfg.faults.corruptWrite.push_back(plcsim::WriteCorruption{"//CONFIG.INI", 3, 1});
    });
    std::vector<std::string> options{"/LOAD", CORVANE_SAMPLE_PROJECT, "/RESTART", "COLD"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const JobRun run = Corvane(folder, At(sim->Port(0), options));
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_EQ(run.out.find(">> VERIFYING PROJECT\n") != std::string::npos, c.verified) << run.out;
    if (c.corrupt && c.verified) {
      EXPECT_NE(run.out.find(">> DISK FILE //CONFIG.INI... DIFFERS at byte 3\n"), std::string::npos)
          << run.out;
      EXPECT_NE(run.out.find(">> Verification failed!\n"), std::string::npos) << run.out;
      EXPECT_EQ(sim->controller(0).Commands(), (std::vector<uint16_t>{kCommandHalt}))
          << "no restart after it";
    }
  }
}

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

  const JobRun same = Corvane(folder, At(sim->Port(0), {"/COMPARE", "P.ZIP"}));
  EXPECT_EQ(same.status, kExitSuccess) << same.out << same.err;
  EXPECT_NE(same.out.find(">> VERDICT: SAME\n"), std::string::npos) << same.out;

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
  nlohmann::json last;
  for (std::string line; std::getline(records, line);) last = nlohmann::json::parse(line);
  EXPECT_EQ(last["outcome"], "differs");
  EXPECT_EQ(last["requested"]["steps"], nlohmann::json::array({"compare"}));
  EXPECT_EQ(last["comparison"]["verdict"], "differs");
  EXPECT_EQ(last["comparison"]["differingParts"], 1);
}

TEST(ConsoleJob, NothingAnswersAtTheAddress) {
  JobFolder folder;
  const uint16_t dead = 9;  // discard: nothing answers there on loopback
  const JobRun run = Corvane(folder, At(dead, {"/BACKUP"}));
  EXPECT_EQ(run.status, kExitDeviceNotFound) << run.out << run.err;
  EXPECT_NE(run.err.find("No device with such IP address was found\n(127.0.0.1)"), std::string::npos) << run.err;
}

TEST(ConsoleJob, LoadWithoutAnAddressHasNoDevice) {
  JobFolder folder;
  const JobRun run = Corvane(folder, {"/CONSOLE", "/LOAD", CORVANE_SAMPLE_PROJECT});
  EXPECT_EQ(run.status, kExitUsage) << run.out << run.err;
  EXPECT_NE(run.out.find(">> No device selected!\n"), std::string::npos) << run.out;
}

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
      {"environment wins", {"/USERNAME", "service", "/PASSWORD", "wrong"}, {"CORVANE_PASSWORD=orvex"}, kExitSuccess},
      {"wrong password", {"/USERNAME", "service", "/PASSWORD", "orvey"}, {}, kExitAccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JobFolder folder;
    auto sim = Start("series-l-password.json", folder.path() + "/card");
    std::vector<std::string> args{"/SETRTC"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const JobRun run = Corvane(folder, At(sim->Port(0), args), c.environment);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    if (c.status == kExitAccess && c.extra.empty()) {
      EXPECT_NE(run.out.find(">> Password protection detected!\n"), std::string::npos) << run.out;
    }
    const std::string log = ReadAll(folder.path() + "/LOGFILE.TXT");
    for (const char* secret : {"orvex", "orvey"}) {
      EXPECT_EQ(run.out.find(secret), std::string::npos);
      EXPECT_EQ(run.err.find(secret), std::string::npos);
      EXPECT_EQ(log.find(secret), std::string::npos);
    }
  }
}

TEST(ConsoleJob, InterruptCancelsTheBackup) {
  JobFolder folder;
  auto sim = Start("series-k.json", folder.path() + "/card", [](plcsim::ControllerConfig& c) { c.faults.delayMs = 3; });
  for (int i = 0; i < 30; ++i) std::ofstream(folder.path() + "/card/F" + std::to_string(i) + ".TXT") << std::string(2000, 'x');
  const JobRun run = Corvane(folder, At(sim->Port(0), {"/BACKUP", "/RESTART", "COLD"}), {},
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
    ASSERT_EQ(Corvane(folder, At(sim->Port(0), {"/BACKUP"})).status, kExitSuccess);
    std::string archive;
    for (const auto& e : fs::directory_iterator(folder.Data() + "Backup"))
      if (e.path().extension() == ".ZIP") archive = e.path().string();
    ASSERT_FALSE(archive.empty());
    auto& plc = sim->controller(0);
    plc.UpdateFaults([](plcsim::Faults& f) { f.delayMs = 3; });

    const JobRun run = Corvane(folder, At(sim->Port(0), {"/LOAD", archive, "/RESTART", "COLD"}), {},
                               [&c](pid_t pid, const std::string& outFile) {
                                 for (int i = 0; i < 600 && ReadAll(outFile).find("UPLOADING FILE") == std::string::npos; ++i)
                                   std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                 kill(pid, c.signal);
                               });
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE(run.out.find(std::string(">> STOP REQUESTED (") + c.name + "): CANCELING AT THE NEXT POINT THAT "
                           "ALLOWS IT - THE PLC MAY BE LEFT HALTED\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(">> Operation canceled!\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(std::string("corvane: ") + c.name + ": canceling"), std::string::npos) << run.err;
    EXPECT_EQ(plc.Commands(), (std::vector<uint16_t>{kCommandHalt})) << "halted, and no restart after the cancel";
    EXPECT_NE(ReadAll(folder.path() + "/LOGFILE.TXT").find("THE PLC MAY BE LEFT HALTED"), std::string::npos);

    std::istringstream records(ReadAll(folder.Data() + kJobRecordFile));
    std::string last;
    for (std::string line; std::getline(records, line);) last = line;
    const auto record = nlohmann::json::parse(last);
    EXPECT_EQ(record["outcome"], "canceled");
    EXPECT_EQ(record["exitCode"], c.status);
    EXPECT_EQ(record["signal"], c.name);
  }
}

TEST(ConsoleJob, EveryJobAppendsOneRecordLineWithoutThePassword) {
  JobFolder folder;
  auto sim = Start("series-k.json", folder.path() + "/card", [](plcsim::ControllerConfig& c) {
    c.faults.corruptWrite.push_back(plcsim::WriteCorruption{"//CONFIG.INI", 3, 1});
  });
  auto locked = Start("series-l-password.json", folder.path() + "/card-l");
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
  ASSERT_TRUE(FileDigest(backup["archive"]["path"].get<std::string>(), size, sha256)) << backup.dump();
  EXPECT_EQ(backup["archive"]["sha256"], sha256);
  EXPECT_EQ(backup["archive"]["size"], size);

  const auto& load = lines[1];
  EXPECT_EQ(load["outcome"], "failed");
  EXPECT_EQ(load["steps"].back()["step"], "load");
  EXPECT_EQ(load["steps"].back()["message"], "Verification failed!");
  bool differs = false;
  for (const auto& part : load["verification"])
    if (part["part"] == "DISK FILE //CONFIG.INI") differs = part["result"] == "differs" && part["differsAt"] == 3;
  EXPECT_TRUE(differs) << load["verification"].dump();

  EXPECT_EQ(lines[2]["outcome"], "succeeded");
  EXPECT_EQ(lines[2]["requested"]["userName"], "service");
  EXPECT_EQ(lines[3]["outcome"], "device not found");
  EXPECT_TRUE(lines[3]["controller"].is_null());
}

}  // namespace
}  // namespace corvane::test
