// The console's view of an operation: log lines on standard output as they are written, and a
// one-line progress indicator on standard error while a transfer runs, when that is a terminal
// (with files done / total and the time left while many files move).
//
// A line is printed once the next line is added (or the session ends), so that the " Ok" a
// transfer adds to its line appears in the printed text. A line extended after newer lines were
// printed (parallel transfers) is printed once more in its final form.
//
// A person at a terminal reads each line as its local time and message; a pipe or a file gets the
// lines exactly as LOGFILE.TXT keeps them, thread and date included, so that scripts read one format.
#pragma once

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "operations/ProgressSink.h"

namespace corvane {

enum class ConsoleLineStyle { AsLogged, TimeAndMessage };

// A log line as a person reads it: "HH:MM:SS message" at `moment`'s local time; a line without the
// log's prefix stays as it is.
std::string TimeAndMessage(const std::string& line, std::time_t moment);

class ConsoleSink : public ProgressSink {
 public:
  // `indicator`: draw the progress line on `err` (only when it is a terminal).
  ConsoleSink(std::FILE* out, std::FILE* err, bool indicator,
              ConsoleLineStyle style = ConsoleLineStyle::AsLogged);

  void LogLineAdded(int index, const std::string& line) override;
  void LogLineExtended(int index, const std::string& line, const std::string& appended) override;
  void CurrentMessageChanged(const std::string& text) override;
  void StateChanged(ProgressState state, bool withWarnings) override;
  void ProgressMaxChanged(int value) override;
  void ProgressPositionChanged(int value) override;
  void ProgressTextChanged(const std::string& text) override;
  void SessionClosed() override;

  // Prints what is still held back (before a question, at exit).
  void Flush();

 private:
  void PrintLocked(const std::string& line, std::time_t moment);
  void FlushLocked();
  void ClearIndicatorLocked();
  void DrawIndicatorLocked();

  std::FILE* out_;
  std::FILE* err_;
  bool indicator_;
  ConsoleLineStyle style_;
  std::mutex mutex_;
  int pending_ = -1;
  std::string pendingText_;
  std::time_t pendingMoment_ = 0;  // when the held-back line was written, not when it is printed
  int max_ = 100;
  int position_ = 0;
  std::string current_;
  std::string count_;  // "1200 / 100000 files, about 20 min left" while many files move
  bool indicatorShown_ = false;
  long lastDrawMs_ = 0;
};

}  // namespace corvane
