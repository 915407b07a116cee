#pragma once
// The states an operation's progress display goes through, with what each one shows.
#include <cstdint>

namespace corvane {

enum ProgressState : uint32_t {
  psIdle = 0,
  psBackup = 1,
  psExtracting = 2,
  psArchiving = 3,
  psDone = 4,
  psCanceling = 5,
  psCanceled = 6,
  psFailed = 7,
  psListing = 8,
  psLoading = 9,
  psHalting = 10,
  psFlashing = 11,
  psColdRestarting = 12,
  psHotRestarting = 13,
  psRunRestarting = 14,
  psRtcSetting = 15,
  psComparing = 16,  // reading a controller to compare it with a project
};

// One row of the state table. A null caption or picture leaves the display as it was.
struct ProgressStateRow {
  const char* caption;
  bool currentMessageShown;  // psDone: shown only when the log session has warnings
  const char* picture;       // key of the state picture
  bool cancelEnabled;        // psIdle leaves the button as it was
  const char* cancelCaption;
};

inline constexpr const char* kWithWarningsText = "WITH WARNINGS!";

const ProgressStateRow& StateRow(ProgressState state);
// psDone, psCanceled and psFailed: the button closes the window.
bool IsFinalState(ProgressState state);
// Only a backup's download, a comparison's read and a load's upload can be stopped.
bool IsCancelableState(ProgressState state);

}  // namespace corvane
