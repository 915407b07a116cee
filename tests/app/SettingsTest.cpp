/*
 * Tests start-up and close of the application's settings for a scratch user: each fixture run
 * points HOME and the settings path into a fresh folder, seeds stored values through
 * OpenUserSettings, then calls StartUp or SaveSettingsAtClose and checks the fields, the returned
 * StartUpState and the messages given to the error reporter. The cases pin the fallbacks (port
 * 61682, time-out 500, slow transfer, verify on), the rule that reading stops at the first stored
 * value of the wrong type, the key names kept in the file, how the stored channel is read back,
 * and how the data and history folders are chosen.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QSettings>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "app/AppSettings.h"
#include "app/DataFolders.h"
#include "app/StartUp.h"

namespace corvane {
namespace {

using test::IsFolder;
using test::ScratchFolder;

// One call of the error reporter, kept so a test can check how many reports were made and their
// text and caption.
struct Message {
  std::string text;
  std::string caption;
};

// Each test is a new user: HOME and XDG_CONFIG_HOME point into a scratch folder. QSettings reads
// XDG_CONFIG_HOME once per process, so the same folder is also handed to it directly.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    // Cleared so that a value from the environment running the tests does not reach StartUp.
    unsetenv("XDG_DATA_HOME");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(home / ".config"));
  }

  ErrorReport Reporter() {
    // Each report is appended to messages, so an empty list after a call means nothing was
    // reported.
    return [this](const std::string& text, const std::string& caption) {
      messages.push_back({text, caption});
    };
  }
  std::string SettingsFile() const { return home / ".config/Kelo/Corvane.conf"; }
  // Puts values into the settings group as they would be found there by the next start.
  void Seed(const std::vector<std::pair<const char*, QVariant>>& values) {
    const auto settings = OpenUserSettings();
    for (const auto& [name, value] : values) settings->setValue(name, value);
  }

  ScratchFolder home;
  std::vector<Message> messages;
};

TEST_F(SettingsTest, FirstStartGivesDefaultsAndMakesTheDataFolders) {
  ConnectionFields fields;
  // Values typed before the first start are replaced by the defaults, as the checks below expect.
  fields.SetPortText("1");
  fields.SetTimeoutText("2");
  const StartUpState state = StartUp(fields, Reporter());
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(fields.PortText(), "61682");
  EXPECT_EQ(fields.TimeoutText(), "500");
  EXPECT_EQ(fields.Port(), 61682);
  EXPECT_EQ(fields.TimeoutMs(), 500);
  EXPECT_EQ(state.transferMode, TransferMode::Slow);
  EXPECT_EQ(state.dataFolder, home / "Documents/Kelo Utils/Corvane/");
  EXPECT_TRUE(IsFolder(state.dataFolder + "ToLoad"));
  EXPECT_TRUE(IsFolder(state.dataFolder + "Backup"));
  EXPECT_FALSE(IsFolder(state.dataFolder + "Temp")) << "the load makes its own working folder";
}

TEST_F(SettingsTest, ValuesWrittenAtCloseAreReadAtTheNextStart) {
  const struct {
    const char* port;
    const char* timeout;
    TransferMode mode;
    const char* portAfter;
    const char* timeoutAfter;
  } cases[] = {
      {"1234", "800", TransferMode::Fast, "1234", "800"},
      {"abc", "", TransferMode::Auto, "61682", "500"},       // not numbers: the fallbacks are stored
      {"70000", "100", TransferMode::Slow, "70000", "100"},  // stored as typed; the rules apply on use
      {"0", "500", TransferMode::Slow, "0", "500"},
  };
  // Each round saves at close and then starts again with fresh fields, so after the loop the file
  // holds the last case: port 0, time-out 500 and Slow stored as 2.
  for (const auto& c : cases) {
    ConnectionFields fields;
    StartUp(fields, Reporter());
    fields.SetPortText(c.port);
    fields.SetTimeoutText(c.timeout);
    SaveSettingsAtClose(fields, c.mode, Reporter());

    ConnectionFields next;
    const StartUpState state = StartUp(next, Reporter());
    EXPECT_EQ(next.PortText(), c.portAfter) << c.port;
    EXPECT_EQ(next.TimeoutText(), c.timeoutAfter) << c.timeout;
    EXPECT_EQ(state.transferMode, c.mode) << c.port;
  }
  EXPECT_TRUE(messages.empty());
  // The file keeps the historical names inside the historical key.
  const std::string file = test::ReadText(SettingsFile());
  EXPECT_NE(file.find("ZEBLINK_Port=0"), std::string::npos) << file;
  EXPECT_NE(file.find("ZEBLINK_Timeout=500"), std::string::npos) << file;
  EXPECT_NE(file.find("FileTransfer_Mode=2"), std::string::npos) << file;
  EXPECT_NE(file.find("Kelo\\Utils\\Corvane\\"), std::string::npos) << file;
}

TEST_F(SettingsTest, ValueOfTheWrongTypeStopsReadingAndKeepsEarlierValues) {
  // "time-out not a number" stores mode 1 yet expects Slow, and "port not a number" stores a
  // time-out of 900 yet expects 500, so values after the bad one are never read. Absent values and
  // a mode out of range fall back without any message.
  const struct {
    const char* name;
    std::vector<std::pair<const char*, QVariant>> stored;
    const char* port;
    const char* timeout;
    TransferMode mode;
    bool message;
  } cases[] = {
      {"all readable",
       {{"ZEBLINK_Port", 1000}, {"ZEBLINK_Timeout", 900}, {"FileTransfer_Mode", 0}},
       "1000",
       "900",
       TransferMode::Auto,
       false},
      {"time-out not a number",
       {{"ZEBLINK_Port", 1000}, {"ZEBLINK_Timeout", "abc"}, {"FileTransfer_Mode", 1}},
       "1000",
       "500",
       TransferMode::Slow,
       true},
      {"port not a number",
       {{"ZEBLINK_Port", "x1"}, {"ZEBLINK_Timeout", 900}},
       "61682",
       "500",
       TransferMode::Slow,
       true},
      {"mode is a list",
       {{"ZEBLINK_Port", 1000}, {"ZEBLINK_Timeout", 900}, {"FileTransfer_Mode", QStringList{"a", "b"}}},
       "1000",
       "900",
       TransferMode::Slow,
       true},
      {"only the time-out stored", {{"ZEBLINK_Timeout", 900}}, "61682", "900", TransferMode::Slow, false},
      {"mode out of range", {{"FileTransfer_Mode", 7}}, "61682", "500", TransferMode::Slow, false},
  };
  for (const auto& c : cases) {
    // Removing the file makes each case start from only the values it seeds.
    std::filesystem::remove(SettingsFile());
    Seed(c.stored);
    messages.clear();
    ConnectionFields fields;
    const StartUpState state = StartUp(fields, Reporter());
    EXPECT_EQ(fields.PortText(), c.port) << c.name;
    EXPECT_EQ(fields.TimeoutText(), c.timeout) << c.name;
    EXPECT_EQ(state.transferMode, c.mode) << c.name;
    // ASSERT rather than EXPECT, so messages[0] is never read when no report was made.
    ASSERT_EQ(messages.size(), c.message ? 1u : 0u) << c.name;
    if (c.message) {
      EXPECT_EQ(messages[0].text, "An error has occurred while reading registry entries");
      EXPECT_EQ(messages[0].caption, "Error");
    }
  }
}

TEST_F(SettingsTest, VerifyAfterLoadIsOnUnlessStoredOff) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, QVariant>> stored;
    bool verify;
    bool message;
  };
  // Only an explicit 0 turns verification off; a text that is not a number leaves it on and is
  // reported once.
  const std::vector<Case> cases = {
      {"absent", {}, true, false},
      {"0", {{"VerifyAfterLoad", 0}}, false, false},
      {"1", {{"VerifyAfterLoad", 1}}, true, false},
      {"not a number", {{"VerifyAfterLoad", "off"}}, true, true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(SettingsFile());
    Seed(c.stored);
    messages.clear();
    ConnectionFields fields;
    EXPECT_EQ(StartUp(fields, Reporter()).verifyAfterLoad, c.verify) << c.name;
    EXPECT_EQ(messages.size(), c.message ? 1u : 0u) << c.name;
  }
  const auto settings = OpenUserSettings();
  SettingsWriter writer(*settings);
  WriteVerifySetting(writer, false);
  // Finish must succeed before the next start can see the value written.
  ASSERT_TRUE(writer.Finish());
  ConnectionFields fields;
  EXPECT_FALSE(StartUp(fields, Reporter()).verifyAfterLoad);
}

// The window's channel survives a restart, without the routing service's password; what is stored
// but could not open a channel falls back to UDP.
TEST_F(SettingsTest, TheWindowsChannelIsStoredWithoutThePassword) {
  EXPECT_EQ(StoredChannel(), ChannelSettings{});
  ChannelSettings far;
  far.name = ChannelName::Route;
  far.routeServer = "route.example:8443";
  far.routeUser = "tech";
  far.routePlc = "PUMPS-1";
  far.routePassword = "route-pw-never-stored";
  StoreChannel(far);
  ChannelSettings expected = far;
  // The channel read back must equal the one stored, except for the password, which is cleared.
  expected.routePassword.clear();
  EXPECT_EQ(StoredChannel(), expected);
  EXPECT_EQ(test::ReadText(SettingsFile()).find("route-pw-never-stored"), std::string::npos);

  const struct {
    const char* what;
    std::vector<std::pair<const char*, QVariant>> stored;
    ChannelName name;
  } cases[] = {
      {"serial",
       {{"Channel", "serial"}, {"Channel_Com", "COM2"}, {"Channel_Baud", "9600"}},
       ChannelName::Serial},
      {"unknown kind", {{"Channel", "PIGEON"}}, ChannelName::Udp},
      {"a baud rate no line takes", {{"Channel", "SERIAL"}, {"Channel_Baud", "19300"}}, ChannelName::Udp},
  };
  // Serial settings with an accepted baud rate are kept; an unknown kind, or a baud rate of 19300,
  // falls back to UDP.
  for (const auto& c : cases) {
    std::filesystem::remove(SettingsFile());
    Seed(c.stored);
    EXPECT_EQ(StoredChannel().name, c.name) << c.what;
  }
}

TEST_F(SettingsTest, UnwritableSettingsFileReportsAndCloses) {
  // A folder where the file should be cannot be written, not even by root.
  std::filesystem::create_directories(SettingsFile());
  ConnectionFields fields;
  SaveSettingsAtClose(fields, TransferMode::Slow, Reporter());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "An error has occurred while writing registry entries");
  EXPECT_EQ(messages[0].caption, "Error");
}

TEST(DataFolder, DocumentsFolderElseApplicationData) {
  const struct {
    const char* documents;
    const char* appData;
    const char* chosen;
  } cases[] = {
      {"/home/u/Documents", "/home/u/.local/share/Kelo/Corvane", "/home/u/Documents/Kelo Utils/Corvane/"},
      {"/home/u/Documents/", "", "/home/u/Documents/Kelo Utils/Corvane/"},
      {"", "/home/u/.local/share/Kelo/Corvane", "/home/u/.local/share/Kelo/Corvane/"},
  };
  // A documents folder wins and ends with exactly one slash whether or not it had one; an empty
  // one falls back to the application data folder, with a slash added.
  for (const auto& c : cases) EXPECT_EQ(ChooseDataFolder(c.documents, c.appData), c.chosen) << c.documents;
}

TEST(DataFolder, ExecutableFolderIsWhereThisTestRuns) {
  // The expected folder is CORVANE_TEST_BINARY_DIR with a trailing slash appended.
  EXPECT_EQ(ExecutableFolder(), std::string(CORVANE_TEST_BINARY_DIR) + "/");
}

TEST_F(SettingsTest, TheHistoryIsInTheDataFolderUnlessTheSettingMovesItOrSwitchesItOff) {
  const std::string data = home / "Documents/Kelo Utils/Corvane/";
  // Absent puts history under the data folder, an empty text switches it off, a relative name goes
  // under the data folder and an absolute path is kept; each result gains a trailing slash.
  const struct {
    std::optional<const char*> stored;
    std::string folder;
  } cases[] = {
      {std::nullopt, data + "History/"},
      {"", ""},
      {"Versions", data + "Versions/"},
      {"/srv/history", "/srv/history/"},
  };
  for (const auto& c : cases) {
    // Only the folder value is removed each round, so the site seeded by the later rounds is still
    // "plant-a" for the check after the loop.
    OpenUserSettings()->remove(kHistoryFolderValueName);
    if (c.stored) Seed({{kHistoryFolderValueName, QString(*c.stored)}, {kHistorySiteValueName, "plant-a"}});
    ConnectionFields fields;
    const StartUpState state = StartUp(fields, Reporter());
    EXPECT_EQ(state.historyFolder, c.folder) << c.stored.value_or("(absent)");
  }
  ConnectionFields fields;
  EXPECT_EQ(StartUp(fields, Reporter()).historySite, "plant-a");
  EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace corvane
