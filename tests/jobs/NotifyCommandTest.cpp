// The notify command's words: split as a command line is, nothing expanded; and the environment it
// gets keeps every password out.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include "jobs/NotifyCommand.h"

namespace corvane::test {
namespace {

TEST(NotifyCommand, WordsAreSplitAsACommandLineWithoutExpansion) {
  struct Case {
    const char* text;
    std::vector<std::string> words;  // empty: refused
  };
  // An empty words list marks text that must be refused.
  const std::vector<Case> cases = {
      {"mail -s change ops@example.com", {"mail", "-s", "change", "ops@example.com"}},
      {"  /usr/bin/notify\t$HOME  *.txt ~ ", {"/usr/bin/notify", "$HOME", "*.txt", "~"}},
      {"'/opt/my tools/tell' \"a \\\"b\\\" \\\\ \\n\" ''", {"/opt/my tools/tell", "a \"b\" \\ \\n", ""}},
      {"a\\ b c\\'d e'f'\"g\"", {"a b", "c'd", "efg"}},
      {"x ; rm -rf / | y && z", {"x", ";", "rm", "-rf", "/", "|", "y", "&&", "z"}},
      {"tell 'open", {}},
      {"tell \"open", {}},
      {"tell end\\", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> words;
    std::string error;
    // Words are split at whitespace and nothing is expanded, so $HOME, *.txt, ~ and shell
    // operators stay as plain words. Single quotes keep their text as it is. In double quotes a
    // backslash escapes only " and \, so \n stays two characters. '' yields an empty word, and
    // adjacent pieces join into one word. An open quote, a trailing backslash or blank text is
    // refused with an error.
    EXPECT_EQ(SplitCommandWords(c.text, words, error), !c.words.empty()) << error;
    if (!c.words.empty()) EXPECT_EQ(words, c.words);
    if (c.words.empty()) EXPECT_FALSE(error.empty());
  }
}

// These calls change the test process's environment, which NotifyEnvironment reads.
TEST(NotifyCommand, TheEnvironmentKeepsNoPassword) {
  setenv("CORVANE_PASSWORD", "one", 1);
  setenv("CORVANE_ROUTE_PASSWORD", "two", 1);
  setenv("PRESS1_SECRET", "three", 1);
  setenv("db_password_file", "four", 1);
  setenv("NOTIFY_TEST_KEPT", "kept", 1);
  setenv("CORVANE_EVENT", "from outside", 1);
  // The first list names extra variables to drop. Any name containing password, in either letter
  // case, is dropped too. The given pairs replace outside values and are kept even when empty.
  const std::vector<std::string> environment =
      NotifyEnvironment({"PRESS1_SECRET"}, {{"CORVANE_EVENT", "failed"}, {"CORVANE_SITE", ""}});
  const auto has = [&](const std::string& line) {
    return std::find(environment.begin(), environment.end(), line) != environment.end();
  };
  EXPECT_TRUE(has("NOTIFY_TEST_KEPT=kept"));
  EXPECT_TRUE(has("CORVANE_EVENT=failed"));
  EXPECT_FALSE(has("CORVANE_EVENT=from outside"));
  EXPECT_TRUE(has("CORVANE_SITE="));
  // No value of a dropped variable may appear in any entry, under any name.
  for (const std::string& line : environment)
    for (const char* secret : {"=one", "=two", "=three", "=four"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

}  // namespace
}  // namespace corvane::test
