// The dialogue of card files that keep failing, on its own: what it logs, what it asks, and when it
// gives up, for the backup's texts and the load's.
#include <gtest/gtest.h>

#include "OperationBench.h"
#include "operations/FailedFilesRetry.h"

namespace corvane::test {
namespace {

constexpr RetryTexts kTexts{"TRYING %d FILES FAILED!", "%d FILES STILL FAIL!",
                            "%d FILES STILL FAIL!\n\nAgain?"};

struct Dialogue {
  TSynZebLinkL3 com;
  OperationRunner runner;
  ScriptedPrompts prompts;
  FixedSettings settings;
  OperationContext ctx{com, runner, prompts, settings};

  Dialogue() {
    runner.SetPause([](int) {});
  }

  // The lines without their prefix.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& line : runner.Lines()) {
      const auto at = line.find(" >> ");
      out.push_back(at == std::string::npos ? line : line.substr(at + 4));
    }
    return out;
  }
};

TEST(FailedFilesRetry, LogsAsksAndDecides) {
  struct Case {
    const char* what;
    bool interactive;
    int retries;
    std::optional<PromptAnswer> answer;  // nothing: no question is asked
    bool again;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"the first failure is retried at once",
       true,
       0,
       std::nullopt,
       true,
       {"TRYING 2 FILES FAILED!", "TRYING AGAIN..."}},
      {"the user says yes", true, 1, PromptAnswer::Yes, true, {"2 FILES STILL FAIL!", "CONTINUE? YES"}},
      {"the user says no", true, 1, PromptAnswer::No, false, {"2 FILES STILL FAIL!", "CONTINUE? NO"}},
      {"the box is closed", true, 5, PromptAnswer::Closed, false, {"2 FILES STILL FAIL!", "CONTINUE? "}},
      {"unattended, the first failure",
       false,
       0,
       std::nullopt,
       true,
       {"TRYING 2 FILES FAILED!", "TRYING AGAIN..."}},
      {"unattended, a third retry", false, 2, std::nullopt, true, {"2 FILES STILL FAIL!", "TRYING AGAIN..."}},
      {"unattended, after three retries", false, 3, std::nullopt, false, {"2 FILES STILL FAIL!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dialogue d;
    if (c.answer) d.prompts.answers.push_back(*c.answer);
    int retries = c.retries;
    TransferMode mode = TransferMode::Fast;
    EXPECT_EQ(RetryFailedFiles(d.ctx, kTexts, c.interactive, 2, retries, mode), c.again);
    EXPECT_EQ(d.Texts(), c.lines);
    // A retry counts and moves on in SLOW mode; giving up leaves both as they were.
    EXPECT_EQ(retries, c.again ? c.retries + 1 : c.retries);
    EXPECT_EQ(mode, c.again ? TransferMode::Slow : TransferMode::Fast);
    ASSERT_EQ(d.prompts.asked.size(), c.answer ? 1u : 0u);
    if (c.answer) {
      EXPECT_EQ(d.prompts.asked[0].text, "2 FILES STILL FAIL!\n\nAgain?");
      EXPECT_EQ(d.prompts.asked[0].icon, PromptIcon::Error);
      EXPECT_EQ(d.prompts.asked[0].buttons, PromptButtons::YesNo);
    }
  }
}

}  // namespace
}  // namespace corvane::test
