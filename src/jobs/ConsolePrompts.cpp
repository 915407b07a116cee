/*
 * Shows a job's questions on the error stream and reads answers line by line from the input
 * stream, calling beforeAsking first so output still pending comes out before the question. When
 * the job may not ask, Ask returns Closed (Ok for an Ok-only box), AskCredentials refuses, and
 * SelectFile picks the first entry. AskSaveBackup always returns nothing, and a conversion's
 * headline is shown while AddToList is always chosen.
 */
#include "jobs/ConsolePrompts.h"

#include <termios.h>
#include <unistd.h>

#include <cctype>

#include "discovery/DeviceModel.h"
#include "operations/PrintableText.h"

namespace corvane {

ConsolePrompts::ConsolePrompts(std::FILE* in, std::FILE* err, bool mayAsk, std::function<void()> beforeAsking)
    : in_(in), err_(err), mayAsk_(mayAsk), beforeAsking_(std::move(beforeAsking)) {}

// Echo is turned off only for hidden input on a terminal, where tcgetattr succeeds; TCSAFLUSH also
// discards input typed before each change.
std::optional<std::string> ConsolePrompts::ReadLine(bool hidden) {
  const int fd = ::fileno(in_);
  termios saved{};
  const bool echoOff = hidden && ::tcgetattr(fd, &saved) == 0;
  if (echoOff) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::string line;
  int c = 0;
  bool any = false;
  // Reads one character at a time up to a newline or the end of input.
  while ((c = std::fgetc(in_)) != EOF) {
    any = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  // Echo comes back, and a newline is written because the Enter that ended the hidden line was not
  // echoed.
  if (echoOff) {
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    std::fputc('\n', err_);
  }
  // End of input before any character gives nothing; a lone newline gives an empty string, which
  // callers take as the default.
  if (!any) return std::nullopt;
  // Drops a carriage return, so a line ended with CR LF reads the same as one ended with LF.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

PromptAnswer ConsolePrompts::Ask(const std::string& text, const std::string& caption, PromptIcon,
                                 PromptButtons buttons, PromptAnswer defaultAnswer) {
  if (beforeAsking_) beforeAsking_();
  // A message box breaks its own lines; any other control character is a name's, shown escaped.
  std::fprintf(err_, "%s%s%s\n", caption.empty() ? "" : PrintableText(caption).c_str(),
               caption.empty() ? "" : ": ", PrintableLines(text).c_str());
  // An Ok-only box needs no answer, so nothing is read even when the job may ask.
  if (buttons == PromptButtons::Ok) return PromptAnswer::Ok;
  if (!mayAsk_) return PromptAnswer::Closed;
  const bool abort = buttons == PromptButtons::YesNoAbort;
  // Only the first character counts, so "yes" and "y" are both Yes; anything else, or "a" without
  // an Abort button, asks again.
  for (;;) {
    std::fprintf(err_, "%s [%s%s%s] ", abort ? "Yes, No or Abort?" : "Yes or No?",
                 defaultAnswer == PromptAnswer::Yes ? "Y/n" : "y/N", abort ? "/a" : "", "");
    std::fflush(err_);
    const auto line = ReadLine(false);
    // End of input counts as a closed box.
    if (!line) return PromptAnswer::Closed;
    const char c =
        line->empty() ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>((*line)[0])));
    if (c == '\0') return defaultAnswer;
    if (c == 'y') return PromptAnswer::Yes;
    if (c == 'n') return PromptAnswer::No;
    if (c == 'a' && abort) return PromptAnswer::Abort;
  }
}

bool ConsolePrompts::AskCredentials(const DeviceModel* owner, std::string& user, std::string& password) {
  if (beforeAsking_) beforeAsking_();
  const std::string where = owner ? owner->AddressText() : std::string("the controller");
  if (!mayAsk_) {
    std::fprintf(err_, "%s asks for a user name and password; this job may not ask (see /QUERIES).\n",
                 where.c_str());
    return false;
  }
  std::fprintf(err_, "Login to %s\nUser name%s%s%s: ", where.c_str(), user.empty() ? "" : " [", user.c_str(),
               user.empty() ? "" : "]");
  std::fflush(err_);
  const auto name = ReadLine(false);
  if (!name) return false;
  // An empty answer keeps the user name shown in brackets.
  if (!name->empty()) user = *name;
  std::fputs("Password: ", err_);
  std::fflush(err_);
  const auto secret = ReadLine(true);
  if (!secret) return false;
  password = *secret;
  return true;
}

std::optional<std::size_t> ConsolePrompts::SelectFile(const std::string& title,
                                                      const std::vector<std::string>& files) {
  if (beforeAsking_) beforeAsking_();
  std::fprintf(err_, "%s\n", PrintableText(title).c_str());
  for (std::size_t i = 0; i < files.size(); ++i)
    std::fprintf(err_, "  %zu  %s\n", i + 1, PrintableText(files[i]).c_str());
  // Without asking, the list is still shown and the first file is taken.
  if (!mayAsk_) return std::size_t{0};
  std::fputs("Number [1]: ", err_);
  std::fflush(err_);
  const auto line = ReadLine(false);
  if (!line || line->empty()) return std::size_t{0};
  try {
    // stoul reads leading digits, so "2x" picks the second file, while "0" or a number past the
    // list's end keeps the first.
    const unsigned long chosen = std::stoul(*line);
    if (chosen >= 1 && chosen <= files.size()) return chosen - 1;
  } catch (...) {
    // Not a number: the first line stays selected.
  }
  return std::size_t{0};
}

std::optional<std::string> ConsolePrompts::AskSaveBackup(const std::string&, const std::string&) {
  // A console job keeps its backups in the Backup folder.
  return std::nullopt;
}

// Only the headline is shown; the question is never asked and the file is always added to the
// list.
ConversionChoice ConsolePrompts::AskConversionOutcome(const std::string& headline, const std::string&) {
  std::fprintf(err_, "%s\n", PrintableLines(headline).c_str());
  return ConversionChoice::AddToList;
}

}  // namespace corvane
