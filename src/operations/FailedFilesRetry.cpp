#include "operations/FailedFilesRetry.h"

#include <string>

#include "operations/RetryDots.h"

namespace corvane {
namespace {

// `text` with its "%d" replaced by `n`.
std::string WithCount(std::string text, int n) {
  const std::size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(n));
  return text;
}

// The user's answer to the question, logged behind "CONTINUE? ". A box closed without Yes or No
// leaves the line as it is.
bool UserWantsRetry(OperationContext& ctx, const RetryTexts& texts, int n) {
  const int line = ctx.runner.AddLogLine("CONTINUE? ");
  const PromptAnswer answer = ctx.prompts.Ask(WithCount(texts.question, n), "Error", PromptIcon::Error,
                                              PromptButtons::YesNo, PromptAnswer::Yes);
  if (answer == PromptAnswer::Yes) {
    ctx.runner.AddLogLine("YES", false, line);
    return true;
  }
  if (answer == PromptAnswer::No) ctx.runner.AddLogLine("NO", false, line);
  return false;
}

}  // namespace

bool RetryFailedFiles(OperationContext& ctx, const RetryTexts& texts, bool interactive,
                      std::size_t failedFiles, int& retries, TransferMode& mode) {
  OperationRunner& runner = ctx.runner;
  const int n = static_cast<int>(failedFiles);
  bool again = false;
  if (retries == 0) {
    runner.AddLogLine(WithCount(texts.firstFailure, n), true);
    LogTryingAgain(runner);
    again = true;
  } else {
    runner.AddLogLine(WithCount(texts.stillFailing, n), true);
    if (interactive) {
      again = UserWantsRetry(ctx, texts, n);
    } else if (retries < kUnattendedFileRetries) {
      LogTryingAgain(runner);
      again = true;
    }
  }
  if (again) {
    mode = TransferMode::Slow;
    ++retries;
  }
  return again;
}

}  // namespace corvane
