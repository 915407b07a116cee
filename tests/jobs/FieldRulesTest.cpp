#include <gtest/gtest.h>

#include <thread>

#include "jobs/ConnectionFields.h"
#include "jobs/FieldRules.h"

namespace corvane {
namespace {

TEST(FieldRules, TimeoutFieldOnLeaving) {
  const struct {
    const char* typed;
    const char* after;
  } cases[] = {
      {"", "500"},      {"100", "500"},         {"499", "500"}, {"500", "500"},
      {"2000", "2000"}, {"abc", "500"},         {"-5", "500"},  {"0500", "0500"},
      {"12x", "500"},   {"99999999999", "500"},  // not a 32-bit number
  };
  for (const auto& c : cases) EXPECT_EQ(TimeoutEditExit(c.typed), c.after) << '"' << c.typed << '"';
}

TEST(FieldRules, PortFieldOnLeaving) {
  const struct {
    const char* typed;
    const char* after;
  } cases[] = {{"", "0"}, {"0", "0"}, {"abc", "abc"}, {"61682", "61682"}, {"70000", "70000"}};
  for (const auto& c : cases) EXPECT_EQ(PortEditExit(c.typed), c.after) << '"' << c.typed << '"';
}

TEST(FieldRules, DefaultButton) {
  const ConnectionTexts texts = DefaultSettingsButtonClick();
  EXPECT_EQ(texts.port, "61682");
  EXPECT_EQ(texts.timeout, "500");
}

TEST(FieldRules, TextsAsNumbers) {
  const struct {
    const char* text;
    int stored;     // the port as written to the settings
    uint16_t port;  // the port the requests use
    int timeout;
  } cases[] = {
      {"61682", 61682, 61682, 61682},
      {"", 61682, 61682, 500},
      {"abc", 61682, 61682, 500},
      {" 80", 61682, 61682, 500},  // blanks make it not a number
      {"0x10", 61682, 61682, 500},
      {"0", 0, 0, 0},
      {"+7", 7, 7, 7},
      {"70000", 70000, 4464, 70000},  // only the low 16 bits reach the requests
      {"-1", -1, 65535, -1},
      {"2147483648", 61682, 61682, 500},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PortFieldValue(c.text), c.stored) << '"' << c.text << '"';
    EXPECT_EQ(PortFromText(c.text), c.port) << '"' << c.text << '"';
    EXPECT_EQ(TimeoutFromText(c.text), c.timeout) << '"' << c.text << '"';
  }
}

TEST(ConnectionFields, ReadsTheCurrentTextsEachTime) {
  ConnectionFields fields;
  EXPECT_EQ(fields.PortText(), "61682");
  EXPECT_EQ(fields.TimeoutText(), "500");
  const ConnectionSettings& settings = fields;
  EXPECT_EQ(settings.Port(), 61682);
  EXPECT_EQ(settings.TimeoutMs(), 500);

  fields.SetPortText("70000");
  fields.SetTimeoutText("x");
  EXPECT_EQ(settings.Port(), 4464);
  EXPECT_EQ(settings.TimeoutMs(), 500);
  fields.SetPortText("0");
  fields.SetTimeoutText("2000");
  EXPECT_EQ(settings.Port(), 0);
  EXPECT_EQ(settings.TimeoutMs(), 2000);
}

// A worker reads while the window changes the texts: every read sees one whole text or the
// other, never a mixture (the sanitizer builds also watch the shared strings here).
TEST(ConnectionFields, WorkerSeesWholeTexts) {
  ConnectionFields fields;
  std::thread worker([&fields] {
    for (int i = 0; i < 20000; ++i) {
      const uint16_t port = fields.Port();
      ASSERT_TRUE(port == 1111 || port == 61682 || port == 2222) << port;
    }
  });
  for (int i = 0; i < 20000; ++i) fields.SetPortText(i % 2 ? "1111" : "2222");
  worker.join();
}

}  // namespace
}  // namespace corvane
