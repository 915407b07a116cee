// What the corvane executable says when it refuses a job or a job fails: each message names the
// controller (its name where one is known, its address and port), the file, and the cause the code
// knows, with the exit status that fits. One simulator serves a series K controller with a program
// and a series A controller without one, on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "JobRun.h"
#include "SimSupport.h"
#include "jobs/ExitCodes.h"
#include "plcsim/Simulator.h"

namespace corvane::test {
namespace {

using json = nlohmann::json;

// Reads the series K configuration and the program-less series A configuration, then appends A's
// controller after K's, so Port(0) is K and Port(1) is A. A read failure is recorded and null is
// returned, which ASSERT_TRUE(sim) stops on.
std::unique_ptr<plcsim::Simulator> StartKAndEmptyA() {
  plcsim::SimulatorConfig config, empty;
  std::string error;
  if (!plcsim::ReadConfigFile(ExamplePath("series-k.json"), config, error) ||
      !plcsim::ReadConfigFile(ExamplePath("series-a-noprog.json"), empty, error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  // K loses its memory card, which the plan test's load case relies on for its "no memory card"
  // reason.
  config.controllers.at(0).cardFolder.reset();
  config.controllers.at(0).databoxBytes = 4096;
  config.controllers.push_back(empty.controllers.at(0));
  return StartSimulator(std::move(config));
}

// Each case runs the executable once against the simulator and checks the status and the expected
// texts; some cases also check that nothing reached the controller.
TEST(FailureMessages, EveryRefusalNamesTheControllerTheFileAndTheCause) {
  JobFolder folder;
  auto sim = StartKAndEmptyA();
  ASSERT_TRUE(sim);
  // Ports as text, for the argument lists and the expected messages.
  const std::string k = std::to_string(sim->Port(0));
  const std::string a = std::to_string(sim->Port(1));

  // A fleet whose second controller's password variable is not set; its first runs.
  const json fleet = {{"action", "backup"},
                      {"timeoutMs", 300},
                      {"controllers",
                       {{{"name", "Press-K"}, {"address", "127.0.0.1"}, {"port", sim->Port(0)}},
                        {{"name", "Oven-A"},
                         {"address", "127.0.0.1"},
                         {"port", sim->Port(1)},
                         {"user", "service"},
                         {"passwordEnv", "OVEN_A_PASSWORD"}}}}};
  const std::string fleetFile = folder.path() + "/fleet.json";
  std::ofstream(fleetFile) << fleet.dump();
  // A password file others can read refuses the file, naming the controller by its name.
  const std::string openSecret = folder.path() + "/open.secret";
  std::ofstream(openSecret) << "secret\n";
  ::chmod(openSecret.c_str(), 0644);
  // A copy of the fleet whose first controller gets the 0644 password file; it must be refused as
  // a usage mistake naming controller 1 by its name, before anything is sent.
  json open = fleet;
  open["controllers"][0]["passwordFile"] = openSecret;
  const std::string openFile = folder.path() + "/open.json";
  std::ofstream(openFile) << open.dump();
  // This file is never created, so /LOAD fails to read it before any request.
  const std::string gone = folder.path() + "/GONE.ZIP";

  // nothingSent cases require the simulator to have logged no request. ownNetwork cases run in a
  // network namespace of their own and are skipped, with a printed note, where Corvane returns
  // kNoOwnNetwork.
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> said;  // in standard output or error
    bool nothingSent = false;
    bool ownNetwork = false;
  } cases[] = {
      {"an /IP host name that does not resolve",
       {"/CONSOLE", "/IP", "plc-nonexistent.local", "/BACKUP"},
       kExitDeviceNotFound,
       {"the host name plc-nonexistent.local does not resolve (",
        "the job ended at the search of plc-nonexistent.local:"},
       true,
       true},
      {"nothing answers at the address and port",
       {"/CONSOLE", "/IP", "127.0.0.1", "/PORT", "9", "/TIMEOUT", "200", "/BACKUP"},
       kExitDeviceNotFound,
       {"No device with such IP address was found\n(127.0.0.1)",
        "NO CONTROLLER ANSWERED AT 127.0.0.1:9 WITHIN 200 MS",
        "the job ended at the search of 127.0.0.1:9: No device with such IP address was found "
        "(127.0.0.1:9)"}},
      {"a /LOAD file that is not there, before any request",
       {"/CONSOLE", "/IP", "127.0.0.1", "/PORT", k, "/BACKUP", "/LOAD", gone},
       kExitNoInput,
       {"the job ended at the load of 127.0.0.1:" + k + ": the project " + gone +
        " cannot be read (No such file or directory)"},
       true},
      {"a program of another series",
       {"/CONSOLE", "/IP", "127.0.0.1", "/PORT", a, "/LOAD", CORVANE_SAMPLE_PROJECT},
       kExitOperationFailed,
       {"the job ended at the load of CPU-A16 at 127.0.0.1:" + a +
        ": The project's program does not fit this controller! (DEMOLINE.70K IS NOT FOR THIS CONTROLLER: "
        "SERIES "
        "A TAKES .70A FILES)"}},
      {"a restart without a program",
       {"/CONSOLE", "/IP", "127.0.0.1", "/PORT", a, "/RESTART", "COLD"},
       kExitOperationFailed,
       {"the job ended at the restart of CPU-A16 at 127.0.0.1:" + a +
        ": An error has occurred! (THE PLC DID NOT RUN AFTER THE RESTART: IT HOLDS NO PROGRAM)"}},
      {"/RESTART without its kind",
       {"/CONSOLE", "/IP", "127.0.0.1", "/PORT", k, "/RESTART"},
       kExitUsage,
       {"corvane: /RESTART needs a value: COLD, HOT or RUN (in capitals)"},
       true},
      {"a fleet run with one controller's password not set",
       {"/FLEET", fleetFile},
       kExitSomeFailed,
       {"Fleet run of 2 controllers: done 1, failed 1", "FAILED: needs a password: set OVEN_A_PASSWORD",
        "Oven-A (127.0.0.1:" + a + ")"}},
      {"its plan",
       {"/FLEET", fleetFile, "/PLAN"},
       kExitSomeFailed,
       {"ready 1, failed 1", "FAILED: needs a password: set OVEN_A_PASSWORD"}},
      {"a fleet file with a password file others can read",
       {"/FLEET", openFile},
       kExitUsage,
       {"controller 1 (Press-K): the password file " + openSecret + " has mode 0644"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared first, so Requests() holds only this case's traffic.
    sim->ClearRequests();
    const JobRun run = Corvane(folder, c.arguments, {}, nullptr, c.ownNetwork);
    if (c.ownNetwork && run.status == kNoOwnNetwork) {
      std::printf("not run here (no network namespace of its own): %s\n", c.what);
      continue;
    }
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    // Each text is sought in standard output and standard error together, so a case does not pin
    // which stream carries it.
    for (const std::string& text : c.said)
      EXPECT_NE((run.out + run.err).find(text), std::string::npos) << text << "\n" << run.out << run.err;
    if (c.nothingSent) EXPECT_TRUE(sim->Requests().empty()) << "the controller is not contacted";
  }

  // The fleet's line of the controller without a password has the single job's status for it.
  bool found = false;
  // Scans every run folder under Fleet left by the fleet and plan cases; each results.jsonl line
  // is one JSON object. Oven-A's lines must carry kExitAccess, the status a single job gets, not
  // the fleet's kExitSomeFailed, and at least one such line must exist.
  for (const auto& run : std::filesystem::directory_iterator(folder.Data() + "Fleet")) {
    std::ifstream lines(run.path() / "results.jsonl");
    for (std::string line; std::getline(lines, line);) {
      const json parsed = json::parse(line);
      if (parsed["name"] != "Oven-A") continue;
      EXPECT_EQ(parsed["exitCode"], kExitAccess) << line;
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

// "ready" means the run's first step can succeed: the plan reads what the run reads first.
TEST(FailureMessages, ThePlanSaysWhyAControllerIsNotReady) {
  // Each case is a one-controller fleet run with /PLAN. The plan must count that controller as
  // failed, exit with kExitSomeFailed, and give the reason found when reading the controller.
  JobFolder folder;
  auto sim = StartKAndEmptyA();
  ASSERT_TRUE(sim);
  const struct {
    const char* what;
    json head;
    int port;
    const char* why;
  } cases[] = {
      {"a backup of a controller with no program and no card",
       {{"action", "backup"}},
       sim->Port(1),
       "nothing to back up: the controller holds no program and no memory card"},
      {"a load of card files into a controller without a card",
       {{"action", "load"}, {"project", CORVANE_SAMPLE_PROJECT}},
       sim->Port(0),
       "the project holds 3 memory-card files and the controller has no memory card"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json job = c.head;
    job["timeoutMs"] = 300;
    job["controllers"] = {{{"name", "Line-1"}, {"address", "127.0.0.1"}, {"port", c.port}}};
    // The same plan.json is rewritten for each case.
    const std::string path = folder.path() + "/plan.json";
    std::ofstream(path) << job.dump();
    const JobRun run = Corvane(folder, {"/FLEET", path, "/PLAN"});
    EXPECT_EQ(run.status, kExitSomeFailed) << run.out << run.err;
    EXPECT_NE(run.out.find("ready 0, failed 1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(c.why), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace corvane::test
