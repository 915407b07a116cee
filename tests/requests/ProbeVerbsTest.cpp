// corvane-probe's request verbs, run as the technician runs them, against a simulated controller.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <string>

#include "RequestSim.h"

namespace corvane {
namespace {

// exitStatus stays -1 when popen fails or the probe does not exit normally.
struct ProbeRun {
  int exitStatus = -1;
  std::map<std::string, std::string> fields;  // "name: value" lines of standard output
};

// Runs the probe through the shell with the port and timeout, dropping standard error; each "name:
// value" line becomes a field, lines without ": " are skipped, and a repeated name keeps its last
// value.
ProbeRun RunProbe(uint16_t port, const std::string& verb) {
  const std::string command = std::string(CORVANE_PROBE_PATH) + " 127.0.0.1 --port " + std::to_string(port) +
                              " --timeout " + std::to_string(test::kSimTimeoutMs) + " " + verb +
                              " 2>/dev/null";
  ProbeRun run;
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return run;
  char line[512];
  // A line longer than the buffer arrives in pieces, each parsed on its own.
  while (std::fgets(line, sizeof line, out) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t colon = text.find(": ");
    if (colon != std::string::npos) run.fields[text.substr(0, colon)] = text.substr(colon + 2);
  }
  // pclose waits for the probe and returns its wait status, decoded here into the exit code.
  const int status = pclose(out);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(ProbeVerbsTest, InfoPrintsTheInformationRecord) {
  auto sim = test::StartExample("series-k.json");
  ASSERT_TRUE(sim.sim);
  const ProbeRun run = RunProbe(sim.port, "info");
  EXPECT_EQ(run.exitStatus, 0);
  // fields.at throws when the probe printed no such line, which fails the test.
  EXPECT_EQ(run.fields.at("result"), "0");
  EXPECT_EQ(run.fields.at("program_name"), "PUMPSTATION");
  EXPECT_EQ(run.fields.at("program_version"), "2.1");
  EXPECT_EQ(run.fields.at("running"), "yes");
  EXPECT_EQ(run.fields.at("card_present"), "yes");
  EXPECT_EQ(run.fields.at("card_size_kb"), "32768");
}

TEST(ProbeVerbsTest, InfoOnAProtectedControllerReportsTheRefusal) {
  auto sim = test::StartExample("series-l-password.json");
  ASSERT_TRUE(sim.sim);
  const ProbeRun run = RunProbe(sim.port, "info");
  // A refused read gives exit status 77 and result 1 rather than 0.
  EXPECT_EQ(run.exitStatus, 77);
  EXPECT_EQ(run.fields.at("result"), "1");
}

TEST(ProbeVerbsTest, NetconfigPrintsTheInterfaces) {
  auto sim = test::StartExample("series-k.json");
  ASSERT_TRUE(sim.sim);
  const ProbeRun run = RunProbe(sim.port, "netconfig");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.fields.at("result"), "0");
  // The series-k example reports one interface, numbered from 1 in the output.
  EXPECT_EQ(run.fields.at("interface_count"), "1");
  EXPECT_EQ(run.fields.at("interface_1_address"), "127.0.0.1");
  EXPECT_EQ(run.fields.at("interface_1_mask"), "255.0.0.0");
  EXPECT_EQ(run.fields.at("interface_1_gateway"), "0.0.0.0");
}

}  // namespace
}  // namespace corvane
