#pragma once
// The frame every controller operation runs in, without any window: the log session (lines with their
// prefix, warnings reported once), the displayed state and progress figures, the common ending, the
// stop byte, and the log file written when the session closes. Everything is delivered to a
// ProgressSink in the order it happened.
//
// Thread use: every method may be called from any thread; calls are serialised, and the sink is
// called inside that serialisation, so a sink sees changes in order and never two at once.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "operations/EndingKind.h"
#include "operations/LogLinePrefix.h"
#include "operations/ProgressSink.h"
#include "operations/ProgressState.h"

namespace corvane {

class DeviceModel;

inline constexpr const char* kRuleLine =
    "------------------------------------------------------------------------";
inline constexpr const char* kShortRuleLine = "------------------------------------";
inline constexpr const char* kProcessFinished = "PROCESS FINISHED";
inline constexpr const char* kLogFileName = "LOGFILE.TXT";
inline constexpr const char* kEndOfLogSession =
    "\n********** END OF LOG SESSION ********** END OF LOG SESSION ********** END OF LOG SESSION "
    "**********\n";

// The texts of the common endings.
inline constexpr const char* kErrorOccurred = "An error has occurred!";
inline constexpr const char* kOperationCanceled = "Operation canceled!";
inline constexpr const char* kPasswordProtectionDetected = "Password protection detected!";
inline constexpr const char* kAccessDenied = "Access denied!";
inline constexpr const char* kNoDeviceSelected = "No device selected!";
inline constexpr const char* kNoProjectSelected = "No project selected!";

class OperationRunner {
 public:
  using PauseFunction = std::function<void(int ms)>;

  explicit OperationRunner(ProgressSink* sink = nullptr);
  OperationRunner(const OperationRunner&) = delete;
  OperationRunner& operator=(const OperationRunner&) = delete;

  // Replaceable pieces: the pauses (tests make them instant), the date and time of a log line, and
  // the log file's path (the current directory's LOGFILE.TXT unless set).
  void SetPause(PauseFunction pause);
  // Whether the pauses that only give a person time to see a state on screen are kept (the default):
  // a second after an ending, half a second after each list of the load's check. The console and
  // fleet jobs, which write every line as it comes and have no picture to show, switch them off;
  // the pauses that give the controller time (ControllerPause) stay either way.
  void SetDisplayPauses(bool keep);
  void SetDateTimeFormatter(DateTimeFormatter formatter);
  void SetLogFilePath(std::string path);
  std::string LogFilePath() const;

  // Returns the index of the line written or extended. A negative index adds a new line with its
  // prefix; otherwise `text` is appended to that line (an index past the end adds a new line).
  // Control characters in `text` are kept escaped (PrintableText), in the lines, the current
  // message and the log file alike.
  int AddLogLine(const std::string& text, bool showAsCurrent = false, int lineIndex = -1);
  void SetState(ProgressState state);
  void SetProgressMax(int value);
  void SetProgressPosition(int value);
  void SetPositionToMax();
  // A list of files starts moving: from now on the bar's figures count files, and while there are
  // more than a few the sink gets the count and the time left (ProgressTextChanged) with each
  // change. EndFileCount clears the text.
  void BeginFileCount();
  void EndFileCount();

  // The progress window is shown at the start of every operation.
  void ShowProgress();
  // Title line as current message (prefix + CPU + " FW" + firmware + " (" + address + ")") and the
  // rule line.
  void LogTitle(const std::string& prefix, const DeviceModel& device);
  // The start of an operation without its target: state psFailed, `message` as current message, a
  // pause, the bar full. No PROCESS FINISHED is written.
  void FailBeforeTitle(const std::string& message, EndingKind kind = EndingKind::Failed);
  // The start every operation shares: the window shown; without a device "No device selected!" and
  // false.
  bool StartOperation(const DeviceModel* device);
  // The end of a one-request step: bar at 1, `text` as current message, a pause of a second, then
  // `state` (psIdle leaves it) and FinishProcess.
  void FinishStep(const std::string& text, ProgressState state);

  // Warnings of the log session; each is written once, at the next ending.
  void AddWarning(const std::string& text);
  // A warning of something that happens between operations (no ending follows for it): written at
  // once, with any still pending, and counted as reported.
  void ReportWarning(const std::string& text);
  std::vector<std::string> Warnings() const;
  int ReportedWarnings() const;
  // The bar full, the warnings not yet written, "PROCESS FINISHED" and the rule line.
  void FinishProcess();
  // The common ending: state, message as current message, a 1-second pause, then FinishProcess.
  // The kind follows from the state (psDone: done, with warnings when the session has any;
  // psCanceled: canceled; any other: failed); an ending of another kind names it.
  void ReportOutcome(ProgressState state, const std::string& message);
  void ReportOutcome(ProgressState state, const std::string& message, EndingKind kind);

  // A pause to let a window show a state; none when display pauses are off.
  void Pause(int ms);
  // A pause that gives the controller time (before sending failed files again); always kept.
  void ControllerPause(int ms);

  // The stop byte that the protocol objects and transfer threads of this runner's operations watch.
  std::atomic<uint8_t>& CancelRequested() { return cancelRequested_; }
  bool CancelPending() const { return cancelRequested_.load() != 0; }
  void ClearCancel() { cancelRequested_.store(0); }
  // The Cancel button while an operation runs: only a backup's download or a load's upload stop;
  // they show psCanceling at once. Returns whether the request was taken.
  bool OnProgressCancel();

  // Ends the log session (the window closed): an operation still running is told to stop and shown
  // canceled; the lines go to the log file with the closing block (best effort, nothing reported);
  // log, bar and warnings start afresh.
  void CloseSession();

  // The state, kind and message of the last ending (ReportOutcome, FailBeforeTitle), so that a job
  // can tell how an operation ended; psIdle, done and "" before the first. The message is for
  // showing; how the operation ended is the kind.
  ProgressState LastOutcomeState() const;
  EndingKind LastEndingKind() const;
  std::string LastOutcomeMessage() const;

  ProgressState State() const;
  int ProgressMax() const;
  int ProgressPosition() const;
  std::vector<std::string> Lines() const;
  std::string CurrentMessage() const;

 private:
  int AddLogLineLocked(const std::string& text, bool showAsCurrent, int lineIndex);
  void SetStateLocked(ProgressState state);
  void SetPositionLocked(int value);
  void WriteLogFileLocked() const;
  void CountTextLocked();

  ProgressSink* sink_;
  PauseFunction pause_;
  std::atomic<bool> displayPauses_{true};
  DateTimeFormatter dateTime_;
  std::string logFilePath_ = kLogFileName;
  std::atomic<uint8_t> cancelRequested_{0};

  mutable std::recursive_mutex mutex_;
  std::vector<std::string> lines_;
  std::string currentMessage_;
  ProgressState state_ = psIdle;
  int max_ = 100;
  int position_ = 0;
  bool counting_ = false;
  std::int64_t countStartMs_ = 0;
  std::string countText_;
  std::vector<std::string> warnings_;
  int reportedWarnings_ = 0;
  ProgressState lastOutcomeState_ = psIdle;
  EndingKind lastEndingKind_ = EndingKind::Done;
  std::string lastOutcomeMessage_;
};

}  // namespace corvane
