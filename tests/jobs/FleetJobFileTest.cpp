// The fleet run's job file and password sources: what a file resolves to, and every reason a file is
// refused before any controller is touched.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>

#include "ScratchFolder.h"
#include "base/BoundedRead.h"
#include "discovery/ControllerRequests.h"
#include "jobs/FleetJobFile.h"
#include "jobs/FleetRecord.h"
#include "jobs/FleetSummary.h"
#include "jobs/PasswordSource.h"
#include "jobs/SecretMemory.h"
#include "plant/Inventory.h"
#include "plant/PlantNames.h"

namespace corvane::test {
namespace {

class FleetJobFile : public testing::Test {
 protected:
  void SetUp() override {
    WriteText(scratch_ / "LINE.ZIP", "PK");
    WriteSecret("ok.secret", "s3cret-from-file\n", 0600);
    setenv("FLEET_TEST_PASSWORD", "s3cret-from-env", 1);
  }
  void TearDown() override { unsetenv("FLEET_TEST_PASSWORD"); }

  void WriteSecret(const std::string& name, const std::string& content, mode_t mode) {
    WriteText(scratch_ / name, content);
    ::chmod((scratch_ / name).c_str(), mode);
  }

  bool Read(const std::string& text, FleetJob& job, std::string& error) {
    WriteText(scratch_ / "job.json", text);
    return ReadFleetJob(scratch_ / "job.json", FleetDefaults{61682, 500}, job, error);
  }

  ScratchFolder scratch_;
};

TEST_F(FleetJobFile, ResolvesDefaultsPathsAndPasswords) {
  FleetJob job;
  std::string error;
  ASSERT_TRUE(Read(R"({"action": "Load", "project": "LINE.ZIP", "restart": "hot", "timeoutMs": 800,
      "dataOnly": true, "newDevice": true, "user": "service", "passwordEnv": "FLEET_TEST_PASSWORD",
      "historySite": "plant-a", "historyRemote": "ssh://git@git.example/plants.git", "metricsFile": "m/c.prom",
      "controllers": [
        {"name": "Press 1/a", "address": "192.0.2.10"},
        {"address": "192.0.2.11", "port": 40000, "timeoutMs": 300, "user": "oven", "passwordFile": "ok.secret"},
        {"name": "..", "address": "192.0.2.12", "user": "guest", "comment": "no password"}
      ]})",
                   job, error))
      << error;
  EXPECT_EQ(job.action, FindStep("load"));
  EXPECT_TRUE(job.restart);
  EXPECT_EQ(job.restartKind, kRestartHot);
  EXPECT_TRUE(job.dataOnly);
  EXPECT_TRUE(job.newDevice);
  EXPECT_EQ(job.historySite, "plant-a");
  EXPECT_EQ(job.historyRemote, "ssh://git@git.example/plants.git");
  EXPECT_EQ(job.metricsFile, scratch_ / "m/c.prom");
  ASSERT_EQ(job.controllers.size(), 3u);
  const FleetController& a = job.controllers[0];
  EXPECT_EQ(a.name, "Press 1/a");
  EXPECT_EQ(a.folder, "Press_1_a");
  EXPECT_EQ(a.Key(), "192.0.2.10:61682");
  EXPECT_EQ(a.timeoutMs, 800);
  EXPECT_EQ(a.user, "service");
  EXPECT_EQ(a.password, "s3cret-from-env");
  EXPECT_EQ(a.project, scratch_ / "LINE.ZIP");
  const FleetController& b = job.controllers[1];
  EXPECT_EQ(b.name, "192.0.2.11:40000");
  EXPECT_EQ(b.timeoutMs, 300);
  EXPECT_EQ(b.user, "oven");
  EXPECT_EQ(b.password, "s3cret-from-file") << "the first line, without its end";
  const FleetController& c = job.controllers[2];
  EXPECT_EQ(c.folder, "_..");
  EXPECT_EQ(c.password, "") << "a controller's own credentials replace the common ones as a whole";
  // A load backs each controller up first, stops at a failed verification, and has no budget.
  EXPECT_TRUE(job.backupFirst);
  EXPECT_EQ(job.onVerifyFailure, VerifyFailure::Stop);
  EXPECT_EQ(job.canary, 0);
  EXPECT_EQ(job.batchSize, 0);
  EXPECT_FALSE(job.maxFailures);
  EXPECT_FALSE(job.maxFailurePercent);
}

TEST_F(FleetJobFile, BackupFirstRestoreAndTheFailureBudget) {
  const struct {
    const char* head;
    bool backupFirst;
    VerifyFailure onVerifyFailure;
    int canary, batchSize;
    std::optional<int> maxFailures, maxFailurePercent;
  } cases[] = {
      {R"("action": "flash")", true, VerifyFailure::Stop, 0, 0, {}, {}},
      {R"("action": "backup")", false, VerifyFailure::Stop, 0, 0, {}, {}},
      {R"("action": "restart", "restart": "COLD")", false, VerifyFailure::Stop, 0, 0, {}, {}},
      {R"("action": "load", "project": "LINE.ZIP", "backupFirst": false)",
       false,
       VerifyFailure::Stop,
       0,
       0,
       {},
       {}},
      {R"("action": "load", "project": "LINE.ZIP", "onVerifyFailure": "restore", "canary": 1, "batchSize": 3,
          "maxFailures": 2)",
       true,
       VerifyFailure::Restore,
       1,
       3,
       2,
       {}},
      {R"("action": "backup", "batchSize": 5, "maxFailurePercent": 20)",
       false,
       VerifyFailure::Stop,
       0,
       5,
       {},
       20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    FleetJob job;
    std::string error;
    ASSERT_TRUE(
        Read(std::string("{") + c.head + R"(, "controllers": [{"address": "10.0.0.1"}]})", job, error))
        << error;
    EXPECT_EQ(job.backupFirst, c.backupFirst);
    EXPECT_EQ(job.onVerifyFailure, c.onVerifyFailure);
    EXPECT_EQ(job.canary, c.canary);
    EXPECT_EQ(job.batchSize, c.batchSize);
    EXPECT_EQ(job.maxFailures, c.maxFailures);
    EXPECT_EQ(job.maxFailurePercent, c.maxFailurePercent);
  }
}

// A name becomes a file name and a history branch level, where each byte may take three ("%20"):
// 64 bytes of the worst kind still fit a file system's 255.
TEST_F(FleetJobFile, ANameOf64BytesIsTaken) {
  FleetJob job;
  std::string error;
  const std::string name(64, '%');
  ASSERT_TRUE(
      Read(R"({"action": "backup", "controllers": [{"name": ")" + name + R"(", "address": "10.0.0.1"}]})",
           job, error))
      << error;
  ASSERT_EQ(job.controllers.size(), 1u);
  EXPECT_EQ(job.controllers[0].name, name);
}

TEST_F(FleetJobFile, AnEntryForTheSameAddressAndPortRunsOnce) {
  FleetJob job;
  std::string error;
  ASSERT_TRUE(Read(R"({"action": "setClock", "controllers": [
        {"name": "A", "address": "127.0.0.1", "port": 40001},
        {"name": "B", "address": "127.0.0.1", "port": 40002},
        {"name": "A again", "address": "127.0.0.1", "port": 40001}]})",
                   job, error))
      << error;
  ASSERT_EQ(job.controllers.size(), 2u);
  ASSERT_EQ(job.duplicates.size(), 1u);
  EXPECT_EQ(job.duplicates[0].name, "A again");
  EXPECT_EQ(job.duplicates[0].key, "127.0.0.1:40001");
  EXPECT_EQ(job.duplicates[0].sameAs, "A");
}

TEST_F(FleetJobFile, RefusedFiles) {
  WriteSecret("open.secret", "s3cret-open\n", 0644);
  WriteSecret("group.secret", "s3cret-group\n", 0640);
  const struct {
    const char* what;
    std::string text;
    const char* error;
  } cases[] = {
      {"a password in clear",
       R"({"action": "backup", "controllers": [{"address": "10.0.0.1", "password": "s3cret-clear"}]})",
       "names a password in clear (key \"password\" of entry 1)"},
      {"a password in clear anywhere",
       R"({"action": "backup", "comment": {"adminPwd": "s3cret-clear"}, "controllers": []})",
       "names a password in clear (key \"adminPwd\")"},
      {"a password file others can read",
       R"({"action": "backup", "controllers": [{"address": "10.0.0.1", "passwordFile": "open.secret"}]})",
       "has mode 0644"},
      {"a password file the group can read",
       R"({"action": "backup", "controllers": [{"address": "10.0.0.1", "passwordFile": "group.secret"}]})",
       "has mode 0640"},
      {"a password file that is a folder",
       R"({"action": "backup", "passwordFile": ".", "controllers": [{"name": "Oven", "address": "10.0.0.1"}]})",
       "controller 1 (Oven): the password file"},
      {"a variable name that is none",
       R"({"action": "backup", "controllers": [{"address": "10.0.0.1", "passwordEnv": "FLEET-TEST"}]})",
       "controller 1: \"FLEET-TEST\" is not the name of an environment variable"},
      {"both sources",
       R"({"action": "backup", "controllers": [{"address": "10.0.0.1", "passwordEnv": "A", "passwordFile": "B"}]})",
       "either \"passwordEnv\" or \"passwordFile\""},
      {"a password in the history's remote",
       R"({"action": "backup", "historyRemote": "https://me:s3cret-url@git.example/h.git",
           "controllers": [{"address": "10.0.0.1"}]})",
       "\"historyRemote\" holds a password"},
      {"not JSON", "{\"action\": ", "is not valid JSON"},
      {"an unknown key", R"({"action": "backup", "controllers": [{"address": "10.0.0.1", "adress": "x"}]})",
       "unknown key \"adress\" of controller 1"},
      {"no action", R"({"controllers": [{"address": "10.0.0.1"}]})", "names no \"action\""},
      {"an unknown action", R"({"action": "erase", "controllers": [{"address": "10.0.0.1"}]})",
       "\"erase\" is no action"},
      {"a comparison without a project", R"({"action": "compare", "controllers": [{"address": "10.0.0.1"}]})",
       "the compare action needs a \"project\" for controller 1"},
      {"compareData on another action",
       R"({"action": "backup", "compareData": true, "controllers": [{"address": "10.0.0.1"}]})",
       "\"compareData\" belongs to the compare action"},
      {"dataOnly on another action",
       R"({"action": "compare", "project": "LINE.ZIP", "dataOnly": true, "controllers": [{"address": "10.0.0.1"}]})",
       "\"dataOnly\" belongs to the load action"},
      {"a restart without its kind", R"({"action": "restart", "controllers": [{"address": "10.0.0.1"}]})",
       "needs \"restart\": COLD, HOT or RUN"},
      {"a project without a load",
       R"({"action": "backup", "project": "LINE.ZIP", "controllers": [{"address": "10.0.0.1"}]})",
       "\"project\" belongs to the load and compare actions"},
      {"a load without a project", R"({"action": "load", "controllers": [{"address": "10.0.0.1"}]})",
       "the load action needs a \"project\" for controller 1"},
      {"a project that is not there",
       R"({"action": "load", "project": "GONE.ZIP", "controllers": [{"address": "10.0.0.1"}]})",
       "GONE.ZIP is not there"},
      {"a host name", R"({"action": "backup", "controllers": [{"address": "plc.example"}]})",
       "must be an IPv4 address"},
      {"a port out of range",
       R"({"action": "backup", "controllers": [{"address": "10.0.0.1", "port": 70000}]})",
       "\"port\" of controller 1 must be a whole number from 1 to 65535"},
      {"no controllers", R"({"action": "backup", "controllers": []})", "a list of at least one controller"},
      {"a name twice",
       R"({"action": "backup", "controllers": [{"name": "A", "address": "10.0.0.1"}, {"name": "A", "address": "10.0.0.2"}]})",
       "the name \"A\" of controller 2 is taken already"},
      {"nested 30,000 objects deep in a comment",
       R"({"action": "backup", "controllers": [{"address": "10.0.0.1"}], "comment": )" +
           [] {
             std::string deep;
             for (int i = 0; i < 30000; ++i) deep += "{\"a\": ";
             return deep + "1" + std::string(30000, '}');
           }() +
           "}",
       "job.json is nested deeper than 64 levels: refused"},
      {"larger than any job file", "{\"comment\": \"" + std::string(4 * 1024 * 1024, 'x') + "\"}",
       "job.json is larger than 4 MiB"},
      {"not JSON with a secret", R"({"action": "backup", "user": s3cret-unquoted})",
       "is not valid JSON (at byte"},
      {"a name of 65 bytes",
       R"({"action": "backup", "controllers": [{"name": ")" + std::string(65, 'n') +
           R"(", "address": "10.0.0.1"}]})",
       "\"name\" of controller 1 is 65 bytes long; at most 64 are taken"},
      {"a name of 33 two-byte letters",
       R"({"action": "backup", "controllers": [{"name": ")" +
           [] {
             std::string name;
             for (int i = 0; i < 33; ++i) name += "\xC3\xA4";  // "ä", two bytes each
             return name;
           }() +
           R"(", "address": "10.0.0.1"}]})",
       "is 66 bytes long"},
      {"backupFirst on a backup",
       R"({"action": "backup", "backupFirst": true, "controllers": [{"address": "10.0.0.1"}]})",
       "\"backupFirst\" belongs to the load and flash actions"},
      {"a restore without the backup it loads",
       R"({"action": "load", "project": "LINE.ZIP", "backupFirst": false, "onVerifyFailure": "restore",
           "controllers": [{"address": "10.0.0.1"}]})",
       "\"backupFirst\": false leaves out"},
      {"another word for a failed verification",
       R"({"action": "load", "project": "LINE.ZIP", "onVerifyFailure": "retry", "controllers": [{"address": "10.0.0.1"}]})",
       "takes \"stop\" or \"restore\", not \"retry\""},
      {"onVerifyFailure on a flash",
       R"({"action": "flash", "onVerifyFailure": "stop", "controllers": [{"address": "10.0.0.1"}]})",
       "\"onVerifyFailure\" belongs to the load action"},
      {"both failure budgets",
       R"({"action": "backup", "maxFailures": 1, "maxFailurePercent": 10, "controllers": [{"address": "10.0.0.1"}]})",
       "either \"maxFailures\" or \"maxFailurePercent\""},
      {"a percentage over 100",
       R"({"action": "backup", "maxFailurePercent": 101, "controllers": [{"address": "10.0.0.1"}]})",
       "\"maxFailurePercent\" of the job file must be a whole number from 0 to 100"},
      {"names that make one file name",
       R"({"action": "backup", "controllers": [{"name": "Press 1", "address": "10.0.0.1"}, {"name": "press_1", "address": "10.0.0.2"}]})",
       "makes the same file name as an earlier one"},
  };
  for (const auto& c : cases) {
    FleetJob job;
    std::string error;
    EXPECT_FALSE(Read(c.text, job, error)) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << c.what << ": no password in a message";
  }
}

// A password that is not there yet (an unset variable, a password file not made) fails its
// controller alone when the run comes to it; the file is read and the other controllers run.
TEST_F(FleetJobFile, AMissingPasswordIsTheControllersNotTheFiles) {
  FleetJob job;
  std::string error;
  ASSERT_TRUE(Read(R"({"action": "backup", "user": "service", "controllers": [
        {"name": "Oven", "address": "10.0.0.1", "passwordEnv": "FLEET_TEST_UNSET"},
        {"name": "Press", "address": "10.0.0.2", "passwordFile": "none.secret"},
        {"name": "Mixer", "address": "10.0.0.3"}]})",
                   job, error))
      << error;
  ASSERT_EQ(job.controllers.size(), 3u);
  EXPECT_EQ(job.controllers[0].passwordMissing, "set FLEET_TEST_UNSET");
  EXPECT_EQ(job.controllers[1].passwordMissing, "create " + scratch_ / "none.secret" + " (mode 600)");
  EXPECT_EQ(job.controllers[2].passwordMissing, "");
}

// Each controller names its channel with that kind's keys; an entry on a line has no address.
TEST_F(FleetJobFile, ChannelsPerController) {
  FleetJob job;
  std::string error;
  WriteText(scratch_ / "job.json", R"({"action": "backup", "controllers": [
        {"name": "udp", "address": "192.0.2.10"},
        {"name": "tcp", "address": "192.0.2.11", "channel": "tcp"},
        {"name": "line", "channel": "SERIAL", "com": "/dev/ttyUSB0", "baud": "115200", "station": "3"},
        {"name": "usb", "channel": "USB"},
        {"name": "far", "channel": "ROUTE", "route": "route.example:8443", "routeUser": "tech",
         "routePlc": "PUMPS-1"}
      ]})");
  ASSERT_TRUE(ReadFleetJob(scratch_ / "job.json", FleetDefaults{61682, 500}, job, error, "route-pw"))
      << error;
  ASSERT_EQ(job.controllers.size(), 5u);
  EXPECT_EQ(job.controllers[0].channel, ChannelSettings{});
  EXPECT_EQ(job.controllers[1].channel.name, ChannelName::Tcp);
  EXPECT_EQ(job.controllers[1].Key(), "192.0.2.11:61682");
  const ChannelSettings& line = job.controllers[2].channel;
  EXPECT_EQ(line.name, ChannelName::Serial);
  EXPECT_EQ(line.com, "/dev/ttyUSB0");
  EXPECT_EQ(line.baud, "115200");
  EXPECT_EQ(line.station, "3");
  EXPECT_EQ(job.controllers[2].Key(), "SERIAL /dev/ttyUSB0");
  EXPECT_EQ(job.controllers[3].channel.name, ChannelName::Usb);
  EXPECT_EQ(job.controllers[4].channel.routePassword, "route-pw");
  EXPECT_EQ(job.controllers[4].Key(), "ROUTE PUMPS-1");

  const struct {
    const char* entry;
    const char* message;
  } refused[] = {
      {R"({"address": "192.0.2.10", "channel": "PIGEON"})",
       "\"channel\" of controller 1 takes UDP, TCP, SERIAL, USB or ROUTE, not \"PIGEON\""},
      {R"({"address": "192.0.2.10", "baud": "9600"})",
       "\"baud\" of controller 1 belongs to the channel SERIAL"},
      {R"({"channel": "SERIAL", "address": "192.0.2.10"})",
       "\"address\" of controller 1 belongs to the channels UDP and TCP"},
      {R"({"channel": "SERIAL", "com": "COM7"})",
       "\"com\" takes COM1 to COM6 or the path of a serial device"},
      {R"({"channel": "SERIAL", "baud": 9600})", "\"baud\" of controller 1 must be a text"},
      {R"({"channel": "ROUTE", "routeUser": "u", "routePlc": "P"})",
       "the channel ROUTE needs \"route\" HOST:PORT"},
      {R"({"channel": "TCP"})", "\"address\" of controller 1 must be an IPv4 address"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.entry);
    FleetJob other;
    error.clear();
    EXPECT_FALSE(
        Read(std::string(R"({"action": "backup", "controllers": [)") + c.entry + "]}", other, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // Without CORVANE_ROUTE_PASSWORD a tunnel cannot log in: the file is refused, not the run later.
  FleetJob noPassword;
  EXPECT_FALSE(Read(R"({"action": "backup", "controllers": [{"channel": "ROUTE", "route": "h:1",
      "routeUser": "u", "routePlc": "P"}]})",
                    noPassword, error));
  EXPECT_NE(error.find("CORVANE_ROUTE_PASSWORD"), std::string::npos) << error;
}

TEST_F(FleetJobFile, PasswordFileChecks) {
  const struct {
    const char* what;
    mode_t mode;
    bool accepted;
  } cases[] = {
      {"0600", 0600, true},  {"0400", 0400, true},  {"0644", 0644, false},
      {"0604", 0604, false}, {"0620", 0620, false}, {"0700", 0700, true},
  };
  for (const auto& c : cases) {
    WriteSecret("mode.secret", "s3cret\r\nsecond line", c.mode);
    std::string password, error;
    EXPECT_EQ(PasswordFromFile(scratch_ / "mode.secret", password, error), c.accepted)
        << c.what << ": " << error;
    if (c.accepted) {
      EXPECT_EQ(password, "s3cret") << c.what;
    }
  }
  std::string password, error;
  EXPECT_FALSE(PasswordFromFile(scratch_.Path(), password, error));
  EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
  ASSERT_EQ(::mkfifo((scratch_ / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(PasswordFromFile(scratch_ / "fifo", password, error))
      << "refused without waiting for a writer";
  EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
}

TEST(SecretMemory, NotDumpableWhileHeldAndWipedWhenTheHoldEnds) {
  ASSERT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
  std::string secret(100, 'p');
  const char* bytes = secret.data();
  std::string shortSecret = "pw";
  {
    SecretHold hold(true);
    hold.WipeAtEnd(secret);
    hold.WipeAtEnd(shortSecret);
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0) << "no core file while a password is held";
    {
      SecretHold none(false);
      EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0) << "a hold of nothing changes nothing";
    }
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
  }
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1) << "dumpable again once it ended";
  EXPECT_TRUE(secret.empty());
  EXPECT_TRUE(shortSecret.empty());
  ASSERT_EQ(secret.data(), bytes) << "the buffer stays with the string";
  EXPECT_EQ(std::string(bytes, 100), std::string(100, '\0')) << "every byte it held is overwritten";
}

TEST_F(FleetJobFile, FormerResultsGiveTheControllersDoneWithTheSameAction) {
  WriteText(scratch_ / "results.jsonl",
            R"({"address": "127.0.0.1", "port": 1, "action": "backup", "done": true, "plan": false}
{"address": "127.0.0.1", "port": 2, "action": "backup", "done": false, "plan": false}
{"address": "127.0.0.1", "port": 3, "action": "backup", "done": true, "plan": true}
{"address": "127.0.0.1", "port": 4, "action": "setClock", "done": true, "plan": false}

{"address": "127.0.0.1", "port": 5, "action": "backup", "done": true, "skipped": true}
)");
  std::map<std::string, nlohmann::json> done;
  std::string error;
  ASSERT_TRUE(ReadDoneControllers(scratch_ / "results.jsonl", FindStep("backup"), done, error)) << error;
  std::vector<std::string> keys;
  for (const auto& [key, line] : done) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"127.0.0.1:1", "127.0.0.1:5"}));

  const std::string good = R"({"address": "127.0.0.1", "port": 1, "action": "backup", "done": true})";
  const struct {
    const char* what;
    std::string text;
    std::string error;
  } refused[] = {
      {"not JSON", "{\"address\": \n", "line 1 of " + scratch_ / "bad.jsonl" + " is not valid JSON"},
      {"nested deep", good + "\n" + std::string(30000, '[') + std::string(30000, ']') + "\n",
       "line 2 of " + scratch_ / "bad.jsonl" + " is nested deeper than 64 levels: refused"},
      {"one line beyond any result", good + "\n\n\"" + std::string(kWholeFileLimit, 'x') + "\"\n",
       "line 3 of " + scratch_ / "bad.jsonl" + " is longer than 16 MiB"},
  };
  for (const auto& c : refused) {
    WriteText(scratch_ / "bad.jsonl", c.text);
    error.clear();
    EXPECT_FALSE(ReadDoneControllers(scratch_ / "bad.jsonl", FindStep("backup"), done, error)) << c.what;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
  }
}

TEST(FleetSummary, CsvFieldsAreQuotedOnlyWhenTheyMustBe) {
  EXPECT_EQ(CsvField("Press 1"), "Press 1");
  EXPECT_EQ(CsvField("load: An error has occurred! (a, b)"), "\"load: An error has occurred! (a, b)\"");
  EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
}

// "inventory" names rows of the data folder's Plant.db instead of listing them: by site and all the
// tags, retired rows never, each with its way, user and password source; listed controllers join.
TEST_F(FleetJobFile, TheInventoryKeySelectsRowsBySiteAndAllTags) {
  const std::string data = scratch_ / "data/";
  std::filesystem::create_directories(data);
  {
    plant::Inventory inventory(data);
    const auto add = [&](const std::string& name, const std::string& reach, const std::string& site,
                         std::vector<std::string> tags) {
      plant::NewController c;
      c.name = name;
      c.reach = plant::ParseReach(reach, 61682);
      c.site = site;
      c.tags = std::move(tags);
      c.userName = "service";
      c.passwordEnv = "FLEET_TEST_PASSWORD";
      return c;
    };
    plant::NewController tcp = add("Tcp press", "192.0.2.4:40004", "North", {"night"});
    tcp.reach.channel = "TCP";
    plant::NewController serial = add("Serial oven", "0.0.0.0", "North", {"night"});
    serial.reach.channel = "SERIAL";
    serial.reach.channelSettings = R"({"com": "/dev/ttyS1", "baud": "9600", "station": "3"})";
    inventory.Import(
        {add("Press", "192.0.2.1:40001", "North", {"line1", "night"}),
         add("Pump", "192.0.2.2", "North", {"line1"}), add("Oven", "192.0.2.3", "South", {"line1", "night"}),
         add("Old", "192.0.2.9", "North", {"line1", "night"}), tcp, serial},
        1'700'000'000);
    inventory.Retire("Old");
  }
  const auto read = [&](const std::string& text, FleetJob& job, std::string& error) {
    WriteText(scratch_ / "job.json", text);
    return ReadFleetJob(scratch_ / "job.json", FleetDefaults{61682, 500}, job, error, {}, data);
  };
  const auto names = [](const FleetJob& job) {
    std::string text;
    for (const FleetController& c : job.controllers) text += (text.empty() ? "" : ", ") + c.name;
    return text;
  };
  const struct {
    const char* selection;
    const char* names;
  } kCases[] = {
      {R"({"site": "North", "tags": ["line1", "night"]})", "Press"},
      {R"({"site": "North", "tags": ["night"]})", "Press, Serial oven, Tcp press"},
      {R"({"tags": ["line1"]})", "Press, Pump, Oven"},
      {R"({})", "Press, Pump, Serial oven, Tcp press, Oven"},
  };
  for (const auto& one : kCases) {
    SCOPED_TRACE(one.selection);
    FleetJob job;
    std::string error;
    ASSERT_TRUE(read(std::string(R"({"action": "backup", "inventory": )") + one.selection + "}", job, error))
        << error;
    EXPECT_EQ(names(job), one.names);
  }

  FleetJob job;
  std::string error;
  ASSERT_TRUE(
      read(R"({"action": "backup", "timeoutMs": 700, "inventory": {"site": "North", "tags": ["night"]}})",
           job, error))
      << error;
  const FleetController& press = job.controllers.at(0);
  EXPECT_EQ(press.Key(), "192.0.2.1:40001");
  EXPECT_EQ(press.timeoutMs, 700);
  EXPECT_EQ(press.user, "service");
  EXPECT_EQ(press.password, "s3cret-from-env");
  const FleetController& serial = job.controllers.at(1);
  EXPECT_EQ(serial.channel.name, ChannelName::Serial);
  EXPECT_EQ(serial.channel.com, "/dev/ttyS1");
  EXPECT_EQ(serial.channel.baud, "9600");
  EXPECT_EQ(serial.channel.station, "3");
  EXPECT_EQ(job.controllers.at(2).channel.name, ChannelName::Tcp);
  EXPECT_EQ(job.controllers.at(2).Key(), "192.0.2.4:40004");

  // Listed controllers come after the rows; one reached as a row is runs once, by the row's name.
  job = {};
  ASSERT_TRUE(read(R"({"action": "backup", "inventory": {"site": "South"}, "controllers": [
        {"name": "Oven by address", "address": "192.0.2.3"}, {"name": "Extra", "address": "192.0.2.50"}]})",
                   job, error))
      << error;
  EXPECT_EQ(names(job), "Oven, Extra");
  ASSERT_EQ(job.duplicates.size(), 1u);
  EXPECT_EQ(job.duplicates[0].sameAs, "Oven");

  const struct {
    const char* text;
    const char* message;
  } kRefused[] = {
      {R"({"action": "backup", "inventory": {"site": "West"}})", "selects no controller of site \"West\""},
      {R"({"action": "backup", "inventory": {"tags": ["line1", "none"]}, "controllers": [
          {"address": "192.0.2.50"}]})",
       "selects no controller of any site with the tags \"line1\" \"none\""},
      {R"({"action": "backup", "inventory": {"site": "North", "tag": "x"}})",
       "unknown key \"tag\" of the inventory"},
      {R"({"action": "backup", "inventory": {"tags": "line1"}})", "\"tags\" of the inventory must be a list"},
      {R"({"action": "backup", "inventory": ["North"]})", "must be a JSON object"},
      {R"({"action": "backup", "inventory": {}, "controllers": [{"name": "Press", "address": "192.0.2.50"}]})",
       "the name \"Press\" of controller 1 is taken already"},
  };
  for (const auto& one : kRefused) {
    SCOPED_TRACE(one.text);
    job = {};
    EXPECT_FALSE(read(one.text, job, error));
    EXPECT_NE(error.find(one.message), std::string::npos) << error;
  }
  // Without a data folder (a caller that has no inventory) the key is refused, not ignored.
  job = {};
  EXPECT_FALSE(Read(R"({"action": "backup", "inventory": {}})", job, error));
  EXPECT_NE(error.find("needs a data folder"), std::string::npos) << error;
}

}  // namespace
}  // namespace corvane::test
