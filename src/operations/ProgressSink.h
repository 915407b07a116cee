#pragma once
// What a front end shows of a running operation. The runner keeps the log session, the state and the
// progress figures and tells the sink about every change, in the order the changes were made. Calls
// may come from an operation's worker thread or its transfer threads (never two at once): a window
// queues them to its own thread, a console prints them.
#include <string>

#include "operations/ProgressState.h"

namespace corvane {

class ProgressSink {
 public:
  // An operation starts: the progress window is shown.
  virtual void ShowProgress() {}
  // A new log line, with its prefix, at `index`.
  virtual void LogLineAdded(int index, const std::string& line) = 0;
  // `appended` was added to the line at `index`, which now reads `line`.
  virtual void LogLineExtended(int index, const std::string& line, const std::string& appended) = 0;
  // The current-message caption (and its hint) now reads `text`.
  virtual void CurrentMessageChanged(const std::string& text) = 0;
  // The state table row of `state` applies; `withWarnings` only matters in psDone.
  virtual void StateChanged(ProgressState state, bool withWarnings) = 0;
  virtual void ProgressMaxChanged(int value) = 0;
  virtual void ProgressPositionChanged(int value) = 0;
  // While many files move: "1200 / 100000 files, about 20 min left" beside the bar; empty when
  // the transfer ended (TransferCountText).
  virtual void ProgressTextChanged(const std::string& text) {}
  // The log session ended (its lines went to the log file) and the log was cleared.
  virtual void SessionClosed() {}
  virtual ~ProgressSink() = default;
};

}  // namespace corvane
