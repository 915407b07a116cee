// corvane-probe as a technician or a script uses it: against the simulator, through its exit status,
// its "name: value" lines and the codes it prints on failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ScratchFolder.h"
#include "ShellRun.h"
#include "SimSupport.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Each call connects to the loopback simulator on the given port with a 500 timeout and appends
// the verb and its arguments.
ShellRun Probe(uint16_t port, const std::string& arguments) {
  return RunProbeCommand("127.0.0.1 --port " + std::to_string(port) + " --timeout 500 " + arguments);
}

std::string ReadAll(const fs::path& path) {
  // Opened in binary mode so that program bytes are compared exactly.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets its own scratch folder and a simulator whose controller keeps its card files in
// dir_/card, so files a test writes there are what the controller serves.
class ProbeToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "card");
    sim_ = test::StartExampleSimulator(
        "series-k.json", [this](plcsim::ControllerConfig& c) { c.cardFolder = (dir_ / "card").string(); });
    ASSERT_TRUE(sim_);
  }
  // The simulator is stopped before the fixture's members are destroyed.
  void TearDown() override { sim_.reset(); }
  // Declared before dir_ on purpose: members are initialized in declaration order, and dir_ reads
  // scratch_.Path().
  test::ScratchFolder scratch_{"corvane-probe-tool"};
  fs::path dir_ = scratch_.Path();
  std::unique_ptr<plcsim::Simulator> sim_;
};

TEST_F(ProbeToolTest, IdentPrintsOneFieldPerLine) {
  // An empty argument string means no verb at all; the expected output is the identification
  // fields, one "name: value" per line.
  const ShellRun r = Probe(sim_->Port(0), "");
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* line : {"series: K\n", "firmware: 6.4\n", "program_present: yes\n", "running: yes\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
}

TEST_F(ProbeToolTest, CardFilesRoundTrip) {
  std::ofstream(dir_ / "a.txt") << "counter log";
  // The card path has folders that do not exist yet; the put must succeed anyway, and the later
  // list must show the full path.
  ASSERT_EQ(Probe(sim_->Port(0), "put " + (dir_ / "a.txt").string() + " //LOG/2022/A.TXT").status, 0);
  const ShellRun list = Probe(sim_->Port(0), "list");
  EXPECT_NE(list.out.find("//LOG/2022/A.TXT\n"), std::string::npos) << list.out;
  ASSERT_EQ(Probe(sim_->Port(0), "get //LOG/2022/A.TXT " + (dir_ / "b.txt").string()).status, 0);
  EXPECT_EQ(ReadAll(dir_ / "b.txt"), "counter log");
}

TEST_F(ProbeToolTest, ProgramRoundTripKeepsTheBytes) {
  // download-program writes the controller's program to p.70K, and a tables file p.MTB must appear
  // beside it.
  const fs::path code = dir_ / "p.70K";
  ASSERT_EQ(Probe(sim_->Port(0), "download-program " + code.string()).status, 0);
  const std::string before = ReadAll(code);
  // At least 42 bytes, so the round trip compares real content, not an empty file.
  ASSERT_GE(before.size(), 42u);
  const fs::path tables = dir_ / "p.MTB";
  ASSERT_TRUE(fs::exists(tables));
  // Uploading both files back and then downloading again must give the same bytes as the first
  // download.
  ASSERT_EQ(Probe(sim_->Port(0), "upload-program " + code.string() + " " + tables.string()).status, 0);
  ASSERT_EQ(Probe(sim_->Port(0), "download-program " + (dir_ / "q.70K").string()).status, 0);
  EXPECT_EQ(ReadAll(dir_ / "q.70K"), before);
}

TEST_F(ProbeToolTest, CompareTellsTheSameFromADifferenceInItsExitStatus) {
  // The project: the controller's own program and tables, and the card's one file.
  fs::create_directories(dir_ / "proj/SENDROOT");
  ASSERT_EQ(Probe(sim_->Port(0), "download-program " + (dir_ / "proj/P.70K").string()).status, 0);
  // The card file and the project's SENDROOT copy start out identical, so compare must report SAME
  // and exit 0.
  std::ofstream(dir_ / "card/A.TXT") << "alpha";
  std::ofstream(dir_ / "proj/SENDROOT/A.TXT") << "alpha";
  const std::string compare = "compare " + (dir_ / "proj/P.70K").string();

  const ShellRun same = Probe(sim_->Port(0), compare);
  EXPECT_EQ(same.status, 0) << same.out;
  EXPECT_NE(same.out.find(">> PROGRAM: SAME - "), std::string::npos) << same.out;
  EXPECT_NE(same.out.find(">> VERDICT: SAME\n"), std::string::npos) << same.out;

  // "alphabet" against "alpha": the first five bytes agree, so the first difference is at offset
  // 5. The exit status is 3, and the same result is reported in JSON.
  std::ofstream(dir_ / "card/A.TXT") << "alphabet";
  const ShellRun differs = Probe(sim_->Port(0), compare + " --json");
  EXPECT_EQ(differs.status, 3) << differs.out;
  EXPECT_NE(differs.out.find("\"verdict\": \"differs\""), std::string::npos) << differs.out;
  EXPECT_NE(differs.out.find("\"firstDifference\": 5"), std::string::npos) << differs.out;
}

TEST_F(ProbeToolTest, FailuresPrintEveryLayerAndExitNonZero) {
  // A missing card file must give a non-zero status, print the error codes of both layers, and
  // leave no local file behind.
  const ShellRun missing = Probe(sim_->Port(0), "get //NO/SUCH.TXT " + (dir_ / "x").string());
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.out.find("last_error: "), std::string::npos) << missing.out;
  EXPECT_NE(missing.out.find("layer3_error: "), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "x"));

  // With access refused, even an identification must exit 77 and print last_error 3001.
  sim_->controller(0).UpdateFaults([](plcsim::Faults& f) { f.refuseAccess = true; });
  const ShellRun refused = Probe(sim_->Port(0), "");
  EXPECT_EQ(refused.status, 77) << refused.out;
  EXPECT_NE(refused.out.find("last_error: 3001"), std::string::npos) << refused.out;

  EXPECT_EQ(Probe(sim_->Port(0), "no-such-verb").status, 64);
}

// Each exit status of the family that the probe gives, through the executable, with the line that
// tells it.
TEST_F(ProbeToolTest, ExitStatusesTellWhatHappened) {
  // Shared prefix for the cases that talk to the running simulator.
  const std::string sim = "127.0.0.1 --port " + std::to_string(sim_->Port(0)) + " --timeout 500 ";
  // Nothing answers on the discard port of the loopback.
  const std::string dead = "127.0.0.1 --port 9 --timeout 300 ";
  // Each case gives the arguments, the expected exit status, and a piece of the output that must
  // appear.
  const struct {
    std::string arguments;
    int status;
    std::string output;
  } cases[] = {
      {"--version", 0,
       std::string("corvane-probe ") + CORVANE_VERSION +
           "\nLicensed under the Apache License, Version 2.0.\n"},
      {"--help", 0, "  77   access refused"},
      {sim + "ident", 0, "series: K\n"},
      {sim + "get //NO/SUCH.TXT " + (dir_ / "x").string(), 1, "layer3_error: "},
      {"", 64, "usage: corvane-probe"},
      {sim + "no-such-verb", 64, "error: unknown verb or wrong arguments: 'no-such-verb'"},
      {sim + "restart warm", 64, "error: restart takes cold, hot or run"},
      {sim + "--user service --password-env CORVANE_PROBE_TEST_UNSET ident", 64,
       "--password-env needs a set environment variable"},
      {sim + "compare " + (dir_ / "none.ZIP").string(), 66,
       "cannot read the project " + (dir_ / "none.ZIP").string()},
      {dead + "ident", 69, "the channel to 127.0.0.1:9 did not open"},
      {dead + "info", 69, "last_error: 3010"},
      {dead + "compare " + (dir_ / "a.txt").string(), 69, "no controller answered at 127.0.0.1:9"},
  };
  // Created before the loop so that this file exists when the dead-controller compare case runs.
  std::ofstream(dir_ / "a.txt") << "a";
  for (const auto& c : cases) {
    // Names the arguments in any failure message, since all cases share these assertions.
    SCOPED_TRACE(c.arguments);
    const ShellRun r = RunProbeCommand(c.arguments);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.output), std::string::npos) << r.out;
  }
  // Access is refused only after the loop, so the earlier cases still see a working controller.
  sim_->controller(0).UpdateFaults([](plcsim::Faults& f) { f.refuseAccess = true; });
  const ShellRun refused = RunProbeCommand(sim + "info");
  EXPECT_EQ(refused.status, 77) << refused.out;
}

}  // namespace
}  // namespace corvane
