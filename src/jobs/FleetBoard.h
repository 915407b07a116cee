// What a fleet run shows while it runs, one row per controller: name, address, state, progress and
// result. On a terminal the rows are redrawn in place (a few times a second); otherwise each change
// of a controller's state is one plain line, so that a log file or a pipe reads well.
//
// Thread use: the setters are called by the controllers' workers (and their runners' sinks); Draw by
// the run's own thread. Everything is serialised by the board's lock.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "operations/ProgressSink.h"

namespace corvane {

enum class RowPhase { Waiting, Running, Done, Failed, Canceled, Skipped };

struct FleetRow {
  std::string name;
  std::string where;  // address:port
  RowPhase phase = RowPhase::Waiting;
  std::string state;  // what the controller's job does now ("Creating backup...")
  int max = 0;
  int position = 0;
  std::string result;  // once it ended
};

class FleetBoard {
 public:
  // `terminal`: `err` is a terminal and rows are redrawn in place. Without `err` (a window shows the
  // rows) nothing is written: the rows and the messages are read from the board.
  FleetBoard(std::FILE* err, bool terminal, std::string title, std::vector<FleetRow> rows);

  void SetPhase(std::size_t row, RowPhase phase, const std::string& result = {});
  void SetState(std::size_t row, const std::string& state);
  void SetProgress(std::size_t row, int max, int position);

  // Terminal: redraws the rows (no more than about five times a second unless `final`).
  void Draw(bool final = false);
  // A line of text on `err` below the rows; a terminal's rows are drawn afresh below it.
  void Message(const std::string& text);
  // Out of the way of other text on `err` (at the end).
  void Release();

  // Where the run stands as a whole (its batch, its failure budget); a window shows it with the title.
  void SetStage(const std::string& stage);
  std::string Stage();

  // The rows as they are now, and the messages since the last call (without `err`).
  std::vector<FleetRow> Rows();
  std::vector<std::string> TakeMessages();

 private:
  void PlainLineLocked(const FleetRow& row);
  std::string RowTextLocked(const FleetRow& row, std::size_t width) const;
  std::vector<std::size_t> VisibleRowsLocked(std::size_t lines) const;

  std::FILE* err_;
  bool terminal_;
  std::string title_;
  std::mutex mutex_;
  std::vector<FleetRow> rows_;
  std::vector<std::string> messages_;
  std::string stage_;
  std::size_t drawnLines_ = 0;
  long lastDrawMs_ = 0;
};

// One controller's runner seen as a row of the board.
class FleetRowSink : public ProgressSink {
 public:
  FleetRowSink(FleetBoard& board, std::size_t row) : board_(board), row_(row) {}

  void LogLineAdded(int, const std::string&) override {}
  void LogLineExtended(int, const std::string&, const std::string&) override {}
  void CurrentMessageChanged(const std::string&) override {}
  void StateChanged(ProgressState state, bool withWarnings) override;
  void ProgressMaxChanged(int value) override;
  void ProgressPositionChanged(int value) override;

  // The job ended: what the runner does after it (closing its session) is not the row's state.
  void Detach() { detached_ = true; }

 private:
  FleetBoard& board_;
  std::atomic<bool> detached_{false};
  std::size_t row_;
  int max_ = 0;
  int position_ = 0;
};

}  // namespace corvane
