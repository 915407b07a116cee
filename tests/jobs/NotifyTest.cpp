// The notify command, through the executable against the simulator: a program change is told with
// its report and diff, a data change alone is not (unless the fleet asks), a failed job is told and
// so is the first success after it, a controller without success for longer than the stale age is
// told at the end of a fleet run; a command that fails, cannot start or hangs never changes a job's
// outcome, and no password reaches it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "JobRecords.h"
#include "JobRun.h"
#include "SimSupport.h"
#include "jobs/ExitCodes.h"
#include "plcsim/Simulator.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// What one run of the test's notify command saw.
struct Told {
  json event;
  std::string environment;  // `env` output
  std::string diff;         // CORVANE_DIFF's content while the command ran
  std::string diffPath;
};

// A notify command in a folder with a blank in its name, writing what each run saw to a folder
// of its own below `out` (numbered from 0).
class Listener {
 public:
  explicit Listener(const JobFolder& folder) : out_(folder.path() + "/told") {
    const std::string dir = folder.path() + "/notify scripts";
    fs::create_directories(dir);
    fs::create_directories(out_);
    script_ = dir + "/tell.sh";
    std::ofstream(script_) << "#!/bin/sh\n"
                              "n=$(ls \"$1\" | wc -l)\n"
                              "d=\"$1/$n\"\n"
                              "mkdir \"$d\"\n"
                              "cat > \"$d/stdin\"\n"
                              "env > \"$d/env\"\n"
                              "printf %s \"$CORVANE_DIFF\" > \"$d/diffpath\"\n"
                              "if [ -n \"$CORVANE_DIFF\" ]; then cp \"$CORVANE_DIFF\" \"$d/diff\"; fi\n";
    fs::permissions(script_, fs::perms::owner_all);
  }
  // The command line: the script's path quoted, its folder as the argument in single quotes.
  std::string Command() const { return "\"" + script_ + "\" '" + out_ + "'"; }

  std::vector<Told> All() const {
    std::vector<Told> told;
    for (int n = 0; fs::exists(out_ + "/" + std::to_string(n)); ++n) {
      const std::string d = out_ + "/" + std::to_string(n) + "/";
      told.push_back({json::parse(ReadAll(d + "stdin")), ReadAll(d + "env"), ReadAll(d + "diff"),
                      ReadAll(d + "diffpath")});
    }
    return told;
  }

 private:
  std::string out_;
  std::string script_;
};

void WriteSettings(const JobFolder& folder, const std::vector<std::string>& lines) {
  fs::create_directories(folder.path() + "/.config/Kelo");
  std::ofstream out(folder.path() + "/.config/Kelo/Corvane.conf");
  out << "[Software]\n";
  for (const auto& line : lines) out << "Kelo\\Utils\\Corvane\\" << line << "\n";
}

// A settings value as QSettings reads it back: quoted, with its quotes and backslashes escaped.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::vector<std::string> BackupAt(uint16_t port) {
  return {"/CONSOLE", "/IP", "127.0.0.1", "/PORT", std::to_string(port), "/TIMEOUT", "300", "/BACKUP"};
}

// The version text of the simulator's program, changed in its information block.
void SetProgramVersion(plcsim::Controller& plc, const std::string& version) {
  const uint32_t base = plc.config().memory.programBase;
  std::vector<uint8_t> word;
  ASSERT_TRUE(plc.PeekMemory(base + 2, 2, word));
  const uint32_t info = base + static_cast<uint32_t>(word[0] << 8 | word[1]);
  std::vector<uint8_t> field(4, 0);
  for (std::size_t i = 0; i < field.size() && i < version.size(); ++i)
    field[i] = static_cast<uint8_t>(version[i]);
  ASSERT_TRUE(plc.PokeMemory(info + 17, field));
}

TEST(Notify, AProgramChangeIsToldWithItsDiffADataChangeIsNotAFailureAndItsRecoveryAre) {
  JobFolder folder;
  Listener listener(folder);
  WriteSettings(folder, {"Notify_Command=" + Quoted(listener.Command())});
  const std::string card = folder.path() + "/card";
  fs::create_directories(card);
  std::ofstream(card + "/A.TXT") << "recipe 1\nspeed 40\n";
  auto sim =
      StartExampleSimulator("series-k.json", [&](plcsim::ControllerConfig& c) { c.cardFolder = card; });
  ASSERT_TRUE(sim);
  const std::string name = "127.0.0.1:" + std::to_string(sim->Port(0));
  const std::vector<std::string> secrets = {"CORVANE_PASSWORD=secret-one",
                                            "CORVANE_ROUTE_PASSWORD=secret-two"};

  // The first version is no change; registers alone make no version today (once a day) and tell nobody.
  ASSERT_EQ(Corvane(folder, BackupAt(sim->Port(0)), secrets).status, kExitSuccess);
  ASSERT_TRUE(sim->controller(0).PokeArea(3, 0, {0x12, 0x34}));
  const JobRun data = Corvane(folder, BackupAt(sim->Port(0)), secrets);
  ASSERT_EQ(data.status, kExitSuccess) << data.out << data.err;
  EXPECT_TRUE(listener.All().empty());

  // The program and a card text change: told once, with the report and the card file's diff.
  SetProgramVersion(sim->controller(0), "9.9");
  std::ofstream(card + "/A.TXT") << "recipe 1\nspeed 45\n";
  const JobRun changed = Corvane(folder, BackupAt(sim->Port(0)), secrets);
  ASSERT_EQ(changed.status, kExitSuccess) << changed.out << changed.err;
  EXPECT_NE(changed.out.find("Notify: changed told"), std::string::npos) << changed.out;

  // A controller that answers nothing fails, and is told; its next success is told as a recovery.
  plcsim::Faults silent;
  silent.dropEveryNth = 1;
  sim->controller(0).SetFaults(silent);
  const JobRun dead = Corvane(folder, BackupAt(sim->Port(0)), secrets);
  EXPECT_NE(dead.status, kExitSuccess);
  sim->controller(0).SetFaults({});
  ASSERT_EQ(Corvane(folder, BackupAt(sim->Port(0)), secrets).status, kExitSuccess);
  ASSERT_EQ(Corvane(folder, BackupAt(sim->Port(0)), secrets).status, kExitSuccess);

  const std::vector<Told> told = listener.All();
  ASSERT_EQ(told.size(), 3u);
  const char* events[] = {"changed", "failed", "recovered"};
  for (std::size_t i = 0; i < told.size(); ++i) {
    SCOPED_TRACE(events[i]);
    EXPECT_EQ(told[i].event["event"], events[i]);
    EXPECT_EQ(told[i].event["controller"], name);
    EXPECT_NE(told[i].environment.find(std::string("CORVANE_EVENT=") + events[i] + "\n"), std::string::npos);
    EXPECT_NE(told[i].environment.find("CORVANE_CONTROLLER=" + name + "\n"), std::string::npos);
    EXPECT_EQ(told[i].environment.find("secret-"), std::string::npos) << "a password reached the command";
    EXPECT_EQ(told[i].environment.find("PASSWORD"), std::string::npos);
  }
  const Told& change = told[0];
  // The registers' change that made no version of its own goes in with this one.
  EXPECT_EQ(change.event["kinds"], json({"program", "card", "data"}));
  EXPECT_NE(change.environment.find("CORVANE_KINDS=program,card,data\n"), std::string::npos);
  EXPECT_NE(change.diff.find("PROGRAM"), std::string::npos) << change.diff;
  EXPECT_NE(change.diff.find("-speed 40\n+speed 45\n"), std::string::npos) << change.diff;
  EXPECT_FALSE(change.diffPath.empty());
  EXPECT_FALSE(fs::exists(change.diffPath)) << "the report is removed when the command has ended";
  EXPECT_TRUE(told[1].diffPath.empty()) << "only a change has a report";
  EXPECT_EQ(told[1].event["outcome"], "device not found");
  EXPECT_TRUE(told[2].event["lastSuccess"].is_string());

  const auto records = JobRecords(folder);
  ASSERT_EQ(records.size(), 6u);
  EXPECT_FALSE(records[1].contains("notifications")) << "nothing to tell: no key";
  EXPECT_EQ(records[2]["notifications"], json::parse(R"([{"event":"changed","ok":true}])"));
  EXPECT_EQ(records[3]["notifications"][0]["event"], "failed");
  EXPECT_EQ(records[4]["notifications"][0]["event"], "recovered");
  EXPECT_FALSE(records[5].contains("notifications"));
}

// A fleet's "notify" and "notifyData": a change of registers alone is told; a controller whose last
// success is older than "staleDays" is told at the end of the run, besides its failure.
TEST(Notify, AFleetTellsDataChangesWhenAskedAndAStaleController) {
  JobFolder folder;
  Listener listener(folder);
  WriteSettings(folder, {"History_Data=every", "Notify_Command=/no/such/program"});
  auto sim = StartExampleSimulator("series-k.json");
  ASSERT_TRUE(sim);
  // The dead controller's last success, a month ago, in the job records.
  fs::create_directories(folder.Data());
  std::ofstream(folder.Data() + "JOBS.JSONL") << json({{"started", "2020-01-01T00:00:00Z"},
                                                       {"ended", "2020-01-01T00:01:00Z"},
                                                       {"name", "Dead"},
                                                       {"address", "127.0.0.1"},
                                                       {"port", 9},
                                                       {"action", "backup"},
                                                       {"outcome", "succeeded"}})
                                                     .dump()
                                              << "\n";
  const json job = {{"action", "backup"},
                    {"timeoutMs", 300},
                    {"notify", listener.Command()},
                    {"notifyData", true},
                    {"staleDays", 10},
                    {"controllers",
                     {{{"name", "Live"}, {"address", "127.0.0.1"}, {"port", sim->Port(0)}},
                      {{"name", "Dead"}, {"address", "127.0.0.1"}, {"port", 9}}}}};
  std::ofstream(folder.path() + "/job.json") << job.dump();
  const std::vector<std::string> fleet = {"/FLEET", folder.path() + "/job.json", "/PARALLEL", "1"};
  EXPECT_EQ(Corvane(folder, fleet).status, kExitSomeFailed);
  ASSERT_TRUE(sim->controller(0).PokeArea(3, 0, {0x12, 0x34}));
  const JobRun second = Corvane(folder, fleet);
  EXPECT_EQ(second.status, kExitSomeFailed);
  EXPECT_NE(second.out.find("Notify: stale told (Dead)"), std::string::npos) << second.out;

  const std::vector<Told> all = listener.All();
  std::vector<std::string> seen;
  for (const Told& told : all)
    seen.push_back(told.event["event"].get<std::string>() + " " +
                   told.event["controller"].get<std::string>());
  EXPECT_EQ(seen, (std::vector<std::string>{"failed Dead", "stale Dead", "changed Live", "failed Dead",
                                            "stale Dead"}));
  ASSERT_EQ(all.size(), 5u);
  const Told& data = all[2];
  EXPECT_EQ(data.event["kinds"], json({"data"}));
  EXPECT_NE(data.diff.find("REGISTERS"), std::string::npos) << data.diff;
  EXPECT_EQ(all[1].event["lastSuccess"], "2020-01-01T00:01:00Z");
}

// Whatever the command does, the job ends as it would have without it; the record says what failed.
TEST(Notify, ACommandThatFailsCannotStartOrHangsIsRecordedAndChangesNoOutcome) {
  struct Case {
    const char* what;
    std::string command;
    const char* problem;
  };
  const std::vector<Case> cases = {
      {"exits 3", "sh -c 'echo no mail server >&2; exit 3'", "ended with exit status 3: no mail server"},
      {"no such program", "/no/such/notifier --now", "cannot start /no/such/notifier: "},
      {"an open quote", "mail 'ops", "the notify command has a ' without its end"},
      // The sleeping grandchild goes with it: the kill takes the command's process group.
      {"hangs", "sh -c 'sleep 600 & sleep 600'", "did not end within 0.5 s and was killed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JobFolder folder;
    WriteSettings(folder, {"Notify_Command=" + Quoted(c.command)});
    // Nothing answers there: a failed job, to be told.
    const JobRun run =
        Corvane(folder, {"/CONSOLE", "/IP", "127.0.0.1", "/PORT", "9", "/TIMEOUT", "100", "/BACKUP"},
                {"CORVANE_NOTIFY_TIMEOUT=0.5"});
    EXPECT_EQ(run.status, kExitDeviceNotFound) << run.out << run.err;
    EXPECT_NE(run.out.find("NOTIFY COMMAND FAILED for the event failed"), std::string::npos) << run.out;
    const auto records = JobRecords(folder);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["outcome"], "device not found");
    ASSERT_EQ(records[0]["notifications"].size(), 1u);
    EXPECT_EQ(records[0]["notifications"][0]["ok"], false);
    const std::string problem = records[0]["notifications"][0]["problem"];
    EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
  }
}

}  // namespace
}  // namespace corvane::test
