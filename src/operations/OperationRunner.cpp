/*
 * Holds one log session and its progress display for one operation at a time. Each public method
 * takes the recursive mutex and then calls a *Locked helper, so public methods may call each other
 * and the sink hears every change in the order it was made. An operation usually runs
 * StartOperation, then LogTitle, then log lines, state and position changes, then ReportOutcome or
 * FinishStep. CloseSession writes the lines to the log file and starts afresh.
 */
#include "operations/OperationRunner.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "discovery/DeviceModel.h"
#include "discovery/DiscoveryWait.h"
#include "operations/PrintableText.h"
#include "operations/TransferCount.h"

namespace corvane {
namespace {

// Steady time, so a change of the PC's clock does not disturb the elapsed time behind the file
// count's estimate.
std::int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Pauses start as real sleeps and line dates as the C locale's text. A null sink keeps every
// figure but shows none of it.
OperationRunner::OperationRunner(ProgressSink* sink)
    : sink_(sink), pause_(SleepWait), dateTime_(DefaultDateTimeText) {}

void OperationRunner::SetPause(PauseFunction pause) {
  // An empty function brings back the sleep, so pause_ is never empty when called.
  pause_ = pause ? std::move(pause) : SleepWait;
}

void OperationRunner::SetDisplayPauses(bool keep) {
  displayPauses_.store(keep);
}

void OperationRunner::SetDateTimeFormatter(DateTimeFormatter formatter) {
  std::lock_guard lock(mutex_);
  // Taken under the lock because new log lines read dateTime_ under it.
  dateTime_ = formatter ? std::move(formatter) : DefaultDateTimeText;
}

void OperationRunner::SetLogFilePath(std::string path) {
  std::lock_guard lock(mutex_);
  logFilePath_ = std::move(path);
}

std::string OperationRunner::LogFilePath() const {
  std::lock_guard lock(mutex_);
  return logFilePath_;
}

int OperationRunner::AddLogLine(const std::string& text, bool showAsCurrent, int lineIndex) {
  std::lock_guard lock(mutex_);
  return AddLogLineLocked(text, showAsCurrent, lineIndex);
}

// Example with three lines held: an index of 1 appends to the second line and returns 1; an index
// of -1 or 5 adds a fourth line and returns 3. On an append the sink gets both the whole line and
// the appended piece.
int OperationRunner::AddLogLineLocked(const std::string& raw, bool showAsCurrent, int lineIndex) {
  // The one way into the log, the console, the window and the log files: names from controllers
  // and job files lose their power over a terminal here.
  const std::string text = PrintableText(raw);
  int index = lineIndex;
  if (lineIndex >= 0 && static_cast<std::size_t>(lineIndex) < lines_.size()) {
    lines_[static_cast<std::size_t>(lineIndex)] += text;
    if (sink_) sink_->LogLineExtended(index, lines_[static_cast<std::size_t>(index)], text);
  } else {
    // The prefix names the thread that writes the line and the time of writing, not the time of
    // the event.
    lines_.push_back(LogLinePrefix(CurrentThreadId(), dateTime_(std::time(nullptr))) + text);
    index = static_cast<int>(lines_.size()) - 1;
    if (sink_) sink_->LogLineAdded(index, lines_.back());
  }
  if (showAsCurrent) {
    // The caption gets only the new text, without the prefix or the earlier part of an extended
    // line.
    currentMessage_ = text;
    if (sink_) sink_->CurrentMessageChanged(text);
  }
  return index;
}

void OperationRunner::SetState(ProgressState state) {
  std::lock_guard lock(mutex_);
  SetStateLocked(state);
}

void OperationRunner::SetStateLocked(ProgressState state) {
  // A repeated state reaches the sink once. The warning flag is taken as it stands at each change.
  if (state == state_) return;
  state_ = state;
  if (sink_) sink_->StateChanged(state, !warnings_.empty());
}

void OperationRunner::SetProgressMax(int value) {
  std::lock_guard lock(mutex_);
  if (value == max_) return;
  max_ = value;
  if (sink_) sink_->ProgressMaxChanged(value);
  // A new total changes "n / max" and the time left, so the count text is worked out again.
  if (counting_) CountTextLocked();
}

void OperationRunner::BeginFileCount() {
  std::lock_guard lock(mutex_);
  counting_ = true;
  // Elapsed time starts here, so the estimate covers only this list of files.
  countStartMs_ = SteadyNowMs();
  CountTextLocked();
}

void OperationRunner::EndFileCount() {
  std::lock_guard lock(mutex_);
  counting_ = false;
  // With counting_ false the text becomes "", which the sink hears only if text was showing.
  CountTextLocked();
}

void OperationRunner::CountTextLocked() {
  const std::string text = counting_ ? TransferCountText(position_, max_, SteadyNowMs() - countStartMs_) : "";
  // The sink is told only when the text differs, not on every position step.
  if (text == countText_) return;
  countText_ = text;
  if (sink_) sink_->ProgressTextChanged(text);
}

void OperationRunner::SetProgressPosition(int value) {
  std::lock_guard lock(mutex_);
  SetPositionLocked(value);
}

void OperationRunner::SetPositionLocked(int value) {
  if (value == position_) return;
  position_ = value;
  if (sink_) sink_->ProgressPositionChanged(value);
  if (counting_) CountTextLocked();
}

void OperationRunner::SetPositionToMax() {
  std::lock_guard lock(mutex_);
  SetPositionLocked(max_);
}

void OperationRunner::ShowProgress() {
  std::lock_guard lock(mutex_);
  if (sink_) sink_->ShowProgress();
}

void OperationRunner::LogTitle(const std::string& prefix, const DeviceModel& device) {
  std::lock_guard lock(mutex_);
  // Both lines are added under one hold, so no other thread's line falls between the title and its
  // rule.
  AddLogLineLocked(
      prefix + device.CpuType() + " FW" + device.FirmwareVersion() + " (" + device.AddressText() + ")", true,
      -1);
  AddLogLineLocked(kRuleLine, false, -1);
}

void OperationRunner::FailBeforeTitle(const std::string& message, EndingKind kind) {
  {
    std::lock_guard lock(mutex_);
    // psFailed is set before the message, so the sink shows the failed state with the message as
    // its caption.
    SetStateLocked(psFailed);
    AddLogLineLocked(message, true, -1);
    lastOutcomeState_ = psFailed;
    lastEndingKind_ = kind;
    lastOutcomeMessage_ = PrintableText(message);
  }
  // The pause runs without the lock, so other threads can log or cancel meanwhile.
  Pause(1000);
  SetPositionToMax();
}

bool OperationRunner::StartOperation(const DeviceModel* device) {
  ShowProgress();
  // A missing device ends the start with a logged failure, and the caller gets false.
  if (device != nullptr) return true;
  FailBeforeTitle(kNoDeviceSelected, EndingKind::NoDevice);
  return false;
}

void OperationRunner::FinishStep(const std::string& text, ProgressState state) {
  // Position 1 here is then raised to max_ by FinishProcess.
  SetProgressPosition(1);
  AddLogLine(text, true);
  Pause(1000);
  if (state != psIdle) SetState(state);
  FinishProcess();
}

void OperationRunner::AddWarning(const std::string& text) {
  std::lock_guard lock(mutex_);
  warnings_.push_back(text);
}

void OperationRunner::ReportWarning(const std::string& text) {
  std::lock_guard lock(mutex_);
  warnings_.push_back(text);
  // The loop starts at the first unwritten warning, so earlier AddWarning texts come out with this
  // one and none is written twice.
  for (std::size_t i = static_cast<std::size_t>(reportedWarnings_); i < warnings_.size(); ++i)
    AddLogLineLocked("***** WARNING: " + warnings_[i] + " *****", false, -1);
  reportedWarnings_ = static_cast<int>(warnings_.size());
}

std::vector<std::string> OperationRunner::Warnings() const {
  std::lock_guard lock(mutex_);
  return warnings_;
}

int OperationRunner::ReportedWarnings() const {
  std::lock_guard lock(mutex_);
  return reportedWarnings_;
}

void OperationRunner::FinishProcess() {
  std::lock_guard lock(mutex_);
  SetPositionLocked(max_);
  // Only warnings not yet written are logged; reportedWarnings_ then covers all of them.
  for (std::size_t i = static_cast<std::size_t>(reportedWarnings_); i < warnings_.size(); ++i)
    AddLogLineLocked("***** WARNING: " + warnings_[i] + " *****", false, -1);
  reportedWarnings_ = static_cast<int>(warnings_.size());
  AddLogLineLocked(kProcessFinished, false, -1);
  AddLogLineLocked(kRuleLine, false, -1);
}

void OperationRunner::ReportOutcome(ProgressState state, const std::string& message) {
  EndingKind kind = EndingKind::Failed;
  if (state == psCanceled) kind = EndingKind::Canceled;
  if (state == psDone) {
    std::lock_guard lock(mutex_);
    // Any warning of the session counts, whether already written or not.
    kind = warnings_.empty() ? EndingKind::Done : EndingKind::DoneWithWarnings;
  }
  ReportOutcome(state, message, kind);
}

void OperationRunner::ReportOutcome(ProgressState state, const std::string& message, EndingKind kind) {
  {
    std::lock_guard lock(mutex_);
    SetStateLocked(state);
    AddLogLineLocked(message, true, -1);
    lastOutcomeState_ = state;
    lastEndingKind_ = kind;
    lastOutcomeMessage_ = PrintableText(message);
  }
  // The pause falls between the state change and PROCESS FINISHED, without the lock held.
  Pause(1000);
  FinishProcess();
}

void OperationRunner::Pause(int ms) {
  // displayPauses_ is atomic, so it is read without the mutex.
  if (displayPauses_.load()) pause_(ms);
}

void OperationRunner::ControllerPause(int ms) {
  pause_(ms);
}

bool OperationRunner::OnProgressCancel() {
  std::lock_guard lock(mutex_);
  // Any other state refuses. After a first press the state is psCanceling, so a second press
  // returns false.
  if (!IsCancelableState(state_)) return false;
  cancelRequested_.store(1);
  // The state shows at once; the operation itself ends at its next stop point.
  SetStateLocked(psCanceling);
  return true;
}

void OperationRunner::CloseSession() {
  std::lock_guard lock(mutex_);
  // A session that already ended keeps its state. One still running is shown canceled with the bar
  // full.
  if (!IsFinalState(state_)) {
    // Only cancelable states get the stop byte. A halt or restart in progress is only shown
    // canceled.
    if (IsCancelableState(state_)) cancelRequested_.store(1);
    SetStateLocked(psCanceled);
    SetPositionLocked(max_);
  }
  // Counting stops first, so the count text is cleared before the session ends.
  counting_ = false;
  CountTextLocked();
  // The file is written before the lines are cleared, within the same hold.
  WriteLogFileLocked();
  lines_.clear();
  currentMessage_.clear();
  // state_ and the last outcome survive the reset; the log, position and warnings start from zero.
  SetPositionLocked(0);
  warnings_.clear();
  reportedWarnings_ = 0;
  if (sink_) sink_->SessionClosed();
}

void OperationRunner::WriteLogFileLocked() const {
  // The session block is a blank line, each line with its prefix, then the end-of-session banner.
  std::string text = "\n";
  for (const auto& line : lines_) text += line + "\n";
  text += kEndOfLogSession;
  // Runners side by side (a fleet run) share the one log file: each session goes in whole, in one
  // write, one runner at a time.
  static std::mutex fileMutex;
  // The mutex is static, so it is shared by every runner in the process.
  std::lock_guard fileLock(fileMutex);
  // Best effort: a log file that cannot be opened loses this session's log without a message.
  const int fd = ::open(logFilePath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

ProgressState OperationRunner::LastOutcomeState() const {
  // Each getter returns a copy taken under the lock, so callers read a consistent value from any
  // thread.
  std::lock_guard lock(mutex_);
  return lastOutcomeState_;
}

EndingKind OperationRunner::LastEndingKind() const {
  std::lock_guard lock(mutex_);
  return lastEndingKind_;
}

std::string OperationRunner::LastOutcomeMessage() const {
  std::lock_guard lock(mutex_);
  return lastOutcomeMessage_;
}

ProgressState OperationRunner::State() const {
  std::lock_guard lock(mutex_);
  return state_;
}

int OperationRunner::ProgressMax() const {
  std::lock_guard lock(mutex_);
  return max_;
}

int OperationRunner::ProgressPosition() const {
  std::lock_guard lock(mutex_);
  return position_;
}

std::vector<std::string> OperationRunner::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string OperationRunner::CurrentMessage() const {
  std::lock_guard lock(mutex_);
  return currentMessage_;
}

}  // namespace corvane
