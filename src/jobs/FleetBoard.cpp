/*
 * Keeps a fleet run's rows under one lock and shows them either as a block redrawn on a terminal
 * or as one plain line per change. Setters called from worker threads update a row; off a terminal
 * they also print its line at once. Draw, called from the run's thread, repaints the whole block
 * by moving the cursor up over the lines it drew last time. Message and Release reset drawnLines_
 * so that the next drawing starts below the text instead of over it. FleetRowSink feeds one
 * runner's states and progress into its row until it is detached.
 */
#include "jobs/FleetBoard.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "jobs/SteadyMs.h"
#include "operations/PrintableText.h"
#include "operations/ProgressState.h"

namespace corvane {
namespace {

// Columns and lines of the terminal behind `file`; 80 by 24 when it does not say.
void TerminalSize(std::FILE* file, std::size_t& columns, std::size_t& lines) {
  winsize size{};
  columns = 80;
  lines = 24;
  // When the ioctl fails or reports zero, as for a pipe, the 80 by 24 defaults stay.
  if (::ioctl(::fileno(file), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    lines = size.ws_row;
  }
}

const char* PhaseText(RowPhase phase) {
  switch (phase) {
    case RowPhase::Waiting:
      return "waiting";
    case RowPhase::Running:
      return "running";
    case RowPhase::Done:
      return "done";
    case RowPhase::Failed:
      return "FAILED";
    case RowPhase::Canceled:
      return "canceled";
    case RowPhase::Skipped:
      return "skipped";
  }
  return "";
}

std::string Fit(std::string text, std::size_t width) {
  // A 20-character name fitted to 16 keeps 13 characters plus "..."; at widths of 3 or less it is
  // only cut. Shorter text is padded with spaces to the full width.
  if (text.size() > width) text = width > 3 ? text.substr(0, width - 3) + "..." : text.substr(0, width);
  text.resize(width, ' ');
  return text;
}

}  // namespace

FleetBoard::FleetBoard(std::FILE* err, bool terminal, std::string title, std::vector<FleetRow> rows)
    : err_(err), terminal_(terminal && err != nullptr), title_(std::move(title)), rows_(std::move(rows)) {}

void FleetBoard::SetPhase(std::size_t row, RowPhase phase, const std::string& result) {
  std::lock_guard lock(mutex_);
  FleetRow& r = rows_.at(row);
  // An unchanged phase and result return early, so no plain line is printed twice.
  if (r.phase == phase && r.result == result) return;
  r.phase = phase;
  r.result = result;
  // A row that starts running shows "Searching..." until its runner reports a state; a state it
  // already has is kept.
  if (phase == RowPhase::Running && r.state.empty()) r.state = "Searching...";
  if (!terminal_) PlainLineLocked(r);
}

void FleetBoard::SetState(std::size_t row, const std::string& state) {
  std::lock_guard lock(mutex_);
  FleetRow& r = rows_.at(row);
  if (r.state == state) return;
  r.state = state;
  if (!terminal_) PlainLineLocked(r);
}

void FleetBoard::SetProgress(std::size_t row, int max, int position) {
  std::lock_guard lock(mutex_);
  FleetRow& r = rows_.at(row);
  // Progress changes print no plain line; only a terminal redraw shows them.
  r.max = max;
  r.position = position;
}

void FleetBoard::PlainLineLocked(const FleetRow& row) {
  if (!err_) return;
  // A row that has ended prints its phase and result; a waiting or running row prints its current
  // state.
  const bool ended = row.phase != RowPhase::Waiting && row.phase != RowPhase::Running;
  std::string text = "corvane: " + row.name + " (" + row.where + ") ";
  text +=
      ended ? std::string(PhaseText(row.phase)) + (row.result.empty() ? "" : ": " + row.result) : row.state;
  std::fprintf(err_, "%s\n", PrintableText(text).c_str());
  std::fflush(err_);
}

std::string FleetBoard::RowTextLocked(const FleetRow& row, std::size_t width) const {
  std::string progress;
  if (row.phase == RowPhase::Running && row.max > 0) {
    // The percentage is clamped to 0–100. For example, 37 of 200 gives 18%, drawn as "[#.........]
    // 18%", which is 17 characters and matches the progress column.
    const int percent = row.position <= 0 ? 0 : row.position >= row.max ? 100 : 100 * row.position / row.max;
    std::string bar(static_cast<std::size_t>(percent / 10), '#');
    bar.resize(10, '.');
    char text[24];
    std::snprintf(text, sizeof text, "[%s] %3d%%", bar.c_str(), percent);
    progress = text;
  }
  const bool ended = row.phase != RowPhase::Waiting && row.phase != RowPhase::Running;
  const std::string state = row.phase == RowPhase::Running ? row.state : PhaseText(row.phase);
  // The fixed columns of 16, 21, 18 and 17 characters with single spaces take 75 characters before
  // any result.
  std::string text = Fit(PrintableText(row.name), 16) + " " + Fit(row.where, 21) + " " +
                     Fit(PrintableText(state), 18) + " " + Fit(progress, 17);
  if (ended && !row.result.empty()) text += " " + PrintableText(row.result);
  // The line is cut one character short of the width, then trailing padding is trimmed.
  if (text.size() >= width) text = text.substr(0, width - 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Which rows fit into `lines`: all of them when they do; else the running and failed ones first,
// then the others in their order.
std::vector<std::size_t> FleetBoard::VisibleRowsLocked(std::size_t lines) const {
  std::vector<std::size_t> shown;
  if (rows_.size() <= lines) {
    for (std::size_t i = 0; i < rows_.size(); ++i) shown.push_back(i);
    return shown;
  }
  // Rows are chosen running first, then failed, then the rest, and sorted back into row order.
  // With 30 rows, room for 21, 5 running and 2 failed, those 7 are shown with the first 14 others.
  for (const RowPhase first : {RowPhase::Running, RowPhase::Failed})
    for (std::size_t i = 0; i < rows_.size() && shown.size() < lines; ++i)
      if (rows_[i].phase == first) shown.push_back(i);
  for (std::size_t i = 0; i < rows_.size() && shown.size() < lines; ++i)
    if (rows_[i].phase != RowPhase::Running && rows_[i].phase != RowPhase::Failed) shown.push_back(i);
  std::sort(shown.begin(), shown.end());
  return shown;
}

void FleetBoard::Draw(bool final) {
  std::lock_guard lock(mutex_);
  if (!terminal_) return;
  const long now = SteadyMs();
  // Repaints are throttled to one per 200 ms, except when final or when nothing has been drawn
  // yet.
  if (!final && drawnLines_ > 0 && now - lastDrawMs_ < 200) return;
  lastDrawMs_ = now;
  std::size_t columns = 80, lines = 24;
  TerminalSize(err_, columns, lines);

  // Each row's phase, as an enum value, indexes the count of its phase.
  std::size_t counts[6] = {};
  for (const auto& row : rows_) ++counts[static_cast<int>(row.phase)];
  char head[200];
  std::snprintf(head, sizeof head,
                " - running %zu, waiting %zu, done %zu, failed %zu, skipped %zu, canceled %zu",
                counts[static_cast<int>(RowPhase::Running)], counts[static_cast<int>(RowPhase::Waiting)],
                counts[static_cast<int>(RowPhase::Done)], counts[static_cast<int>(RowPhase::Failed)],
                counts[static_cast<int>(RowPhase::Skipped)], counts[static_cast<int>(RowPhase::Canceled)]);
  std::string out;
  // The cursor moves up over the previous drawing, and each line is cleared before it is
  // rewritten.
  if (drawnLines_ > 0) out += "\033[" + std::to_string(drawnLines_) + "A";
  std::string title = title_ + head;
  if (title.size() >= columns) title = title.substr(0, columns - 1);
  out += "\r\033[K" + title + "\n";
  // On a 24-line terminal room is 21 rows, so with the title and the "more" line the block takes
  // 23 lines.
  const std::size_t room = lines > 3 ? lines - 3 : 1;
  const auto shown = VisibleRowsLocked(room);
  for (const std::size_t i : shown) out += "\r\033[K" + RowTextLocked(rows_[i], columns) + "\n";
  std::size_t drawn = 1 + shown.size();
  if (shown.size() < rows_.size()) {
    out += "\r\033[K  ... " + std::to_string(rows_.size() - shown.size()) + " more\n";
    ++drawn;
  }
  // Lines left over from a longer drawing go.
  out += "\033[J";
  std::fputs(out.c_str(), err_);
  std::fflush(err_);
  // The lines drawn are recorded so the next Draw moves up by exactly that many.
  drawnLines_ = drawn;
}

void FleetBoard::Message(const std::string& text) {
  std::lock_guard lock(mutex_);
  // Without err, messages are kept for a window to collect through TakeMessages.
  if (!err_) {
    messages_.push_back(text);
    return;
  }
  std::fprintf(err_, "%s\n", PrintableText(text).c_str());
  std::fflush(err_);
  // Setting this to zero makes the next Draw start below the message instead of moving up over it.
  drawnLines_ = 0;
}

void FleetBoard::Release() {
  std::lock_guard lock(mutex_);
  // The drawing stays on the screen; what follows is written below it.
  drawnLines_ = 0;
}

std::vector<FleetRow> FleetBoard::Rows() {
  std::lock_guard lock(mutex_);
  return rows_;
}

std::vector<std::string> FleetBoard::TakeMessages() {
  std::lock_guard lock(mutex_);
  // The messages are returned and emptied in one locked step, so each is taken once.
  return std::exchange(messages_, {});
}

void FleetRowSink::StateChanged(ProgressState state, bool) {
  // How the controller's job ended is the row's phase, set once its outcome is known: the runner's own
  // "Done." would stand before a "FAILED" in a log.
  if (detached_ || IsFinalState(state)) return;
  const char* caption = StateRow(state).caption;
  // A state without a caption leaves the row's current text unchanged.
  if (caption) board_.SetState(row_, caption);
}

void FleetRowSink::ProgressMaxChanged(int value) {
  if (detached_) return;
  // The sink keeps both values because the board always stores the maximum and the position
  // together.
  max_ = value;
  board_.SetProgress(row_, max_, position_);
}

void FleetRowSink::ProgressPositionChanged(int value) {
  if (detached_) return;
  position_ = value;
  board_.SetProgress(row_, max_, position_);
}

void FleetBoard::SetStage(const std::string& stage) {
  std::lock_guard lock(mutex_);
  // The stage is only stored here; Draw does not print it.
  stage_ = stage;
}

std::string FleetBoard::Stage() {
  std::lock_guard lock(mutex_);
  return stage_;
}

}  // namespace corvane
