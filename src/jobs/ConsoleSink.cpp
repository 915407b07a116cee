/*
 * Prints the runner's log lines to the output stream one line behind: the newest line is held so
 * that extensions replace its text, and it is printed when the next line arrives, on Flush or when
 * the session closes. Progress changes redraw a one-line bar on the error stream, which is erased
 * before each printed line and at a final state, so a log line never lands on the bar. Every
 * callback takes the one mutex, and the Locked helpers expect it to be held.
 */
#include "jobs/ConsoleSink.h"

#include <string_view>

#include "jobs/SteadyMs.h"

namespace corvane {

// Example: "(Thread ID 01234) <date> >> Connected" becomes "14:03:07 Connected" with the local
// time of the moment; a line without the prefix or the marker passes unchanged.
std::string TimeAndMessage(const std::string& line, std::time_t moment) {
  // "(Thread ID 01234) <the locale's date and time> >> message"
  static constexpr std::string_view kStart = "(Thread ID ";
  static constexpr std::string_view kEnd = " >> ";
  if (!line.starts_with(kStart)) return line;
  const std::size_t end = line.find(kEnd);
  if (end == std::string::npos) return line;
  std::tm local{};
  localtime_r(&moment, &local);
  char time[16];
  const std::size_t n = std::strftime(time, sizeof time, "%H:%M:%S ", &local);
  return std::string(time, n) + line.substr(end + kEnd.size());
}

ConsoleSink::ConsoleSink(std::FILE* out, std::FILE* err, bool indicator, ConsoleLineStyle style)
    : out_(out), err_(err), indicator_(indicator), style_(style) {}

void ConsoleSink::PrintLocked(const std::string& logged, std::time_t moment) {
  ClearIndicatorLocked();
  const std::string line =
      style_ == ConsoleLineStyle::TimeAndMessage ? TimeAndMessage(logged, moment) : logged;
  std::fputs(line.c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void ConsoleSink::FlushLocked() {
  if (pending_ < 0) return;
  PrintLocked(pendingText_, pendingMoment_);
  pending_ = -1;
  pendingText_.clear();
}

void ConsoleSink::Flush() {
  std::lock_guard lock(mutex_);
  FlushLocked();
  ClearIndicatorLocked();
}

void ConsoleSink::LogLineAdded(int index, const std::string& line) {
  std::lock_guard lock(mutex_);
  // The line held before is printed first, so lines come out in the order they were added.
  FlushLocked();
  pending_ = index;
  pendingText_ = line;
  pendingMoment_ = std::time(nullptr);
}

void ConsoleSink::LogLineExtended(int index, const std::string& line, const std::string&) {
  std::lock_guard lock(mutex_);
  // An extension of the held line only replaces its text; an extension of an earlier line is
  // printed again as a new line.
  if (index == pending_) {
    pendingText_ = line;
    return;
  }
  PrintLocked(line, std::time(nullptr));
}

void ConsoleSink::CurrentMessageChanged(const std::string& text) {
  std::lock_guard lock(mutex_);
  current_ = text;
}

void ConsoleSink::StateChanged(ProgressState state, bool) {
  std::lock_guard lock(mutex_);
  if (IsFinalState(state)) ClearIndicatorLocked();
}

void ConsoleSink::ProgressMaxChanged(int value) {
  std::lock_guard lock(mutex_);
  max_ = value;
}

void ConsoleSink::ProgressPositionChanged(int value) {
  std::lock_guard lock(mutex_);
  position_ = value;
  DrawIndicatorLocked();
}

void ConsoleSink::ProgressTextChanged(const std::string& text) {
  std::lock_guard lock(mutex_);
  count_ = text;
}

void ConsoleSink::SessionClosed() {
  Flush();
}

void ConsoleSink::ClearIndicatorLocked() {
  if (!indicatorShown_) return;
  // A carriage return and an erase to the end of the line remove the bar from the terminal.
  std::fputs("\r\033[K", err_);
  std::fflush(err_);
  indicatorShown_ = false;
}

void ConsoleSink::DrawIndicatorLocked() {
  if (!indicator_ || max_ <= 0) return;
  // A few redraws a second are enough for the eye and keep a fast transfer from flooding the terminal.
  const long now = SteadyMs();
  // Redraws within 100 ms of the last are skipped, except when the position has reached the end,
  // so 100% is always drawn.
  if (indicatorShown_ && now - lastDrawMs_ < 100 && position_ < max_) return;
  lastDrawMs_ = now;
  // Example: position 37 of 200 gives 18%, which fills 3 of the 20 cells.
  const int percent = position_ <= 0      ? 0
                      : position_ >= max_ ? 100
                                          : static_cast<int>(100.0 * position_ / max_);
  const int filled = percent / 5;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(20, ' ');
  std::string message = current_;
  // Messages longer than 50 characters are cut to 47 plus "...", to keep the bar on one line.
  if (message.size() > 50) message = message.substr(0, 47) + "...";
  const std::string count = count_.empty() ? std::string() : count_ + " ";
  std::fprintf(err_, "\r\033[K[%s] %3d%% %s%s", bar.c_str(), percent, count.c_str(), message.c_str());
  std::fflush(err_);
  indicatorShown_ = true;
}

}  // namespace corvane
