// Questions of a console job: their texts go to standard error; an answer is read from standard
// input only when the job may ask (/QUERIES with a terminal on standard input). Otherwise every
// question stays unanswered (Closed) and the credentials dialog counts as dismissed.
#pragma once

#include <cstdio>
#include <functional>

#include "operations/UserPrompts.h"

namespace corvane {

class ConsolePrompts : public UserPrompts {
 public:
  ConsolePrompts(std::FILE* in, std::FILE* err, bool mayAsk, std::function<void()> beforeAsking = {});

  PromptAnswer Ask(const std::string& text, const std::string& caption, PromptIcon icon,
                   PromptButtons buttons, PromptAnswer defaultAnswer) override;
  bool AskCredentials(const DeviceModel* owner, std::string& user, std::string& password) override;
  std::optional<std::size_t> SelectFile(const std::string& title,
                                        const std::vector<std::string>& files) override;
  std::optional<std::string> AskSaveBackup(const std::string& fileName, const std::string& folder) override;
  ConversionChoice AskConversionOutcome(const std::string& headline, const std::string& question) override;

 private:
  // One line from standard input without its line end; nothing at its end.
  std::optional<std::string> ReadLine(bool hidden);

  std::FILE* in_;
  std::FILE* err_;
  bool mayAsk_;
  std::function<void()> beforeAsking_;
};

}  // namespace corvane
