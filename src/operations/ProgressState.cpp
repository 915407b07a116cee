/*
 * Maps each progress state to its display row by a table indexed by the enum value, and classifies
 * states as final or cancelable.
 */
#include "operations/ProgressState.h"

#include <array>

namespace corvane {
namespace {

// Row order must follow the enum from psIdle (0) to psComparing (16). A row added out of place
// shows another state's caption and picture.
constexpr std::array<ProgressStateRow, 17> kRows{{
    {nullptr, false, nullptr, false, "Close"},
    {"Creating backup...", true, "BACKUP", true, "Cancel"},
    {"Extracting...", true, "EXTRACTING", false, "Cancel"},
    {"Archiving...", true, "ARCHIVING", false, "Cancel"},
    {"Done.", false, "DONE", true, "Close"},
    {"Canceling...", false, "CANCELING", false, "Close"},
    {"Canceled.", false, "CANCELED", true, "Close"},
    {"Failed.", false, "FAILED", true, "Close"},
    {"Listing...", true, "LISTING", false, "Cancel"},
    {"Loading...", true, "LOADING", true, "Cancel"},
    {"Halting...", true, "HALTING", false, "Cancel"},
    {"Flashing...", true, "FLASHING", false, "Cancel"},
    {"Restarting...", true, "COLDRESTARTING", false, "Cancel"},
    {"Restarting...", true, "HOTRESTARTING", false, "Cancel"},
    {"Restarting...", true, "RUNRESTARTING", false, "Cancel"},
    {"Setting RTC...", true, "RTCSETTING", false, "Cancel"},
    // It reads the controller as a backup does, so it shows the backup's picture.
    {"Comparing...", true, "BACKUP", true, "Cancel"},
}};

}  // namespace

const ProgressStateRow& StateRow(ProgressState state) {
  // A value past the table gets the idle row, whose null caption and picture leave the display
  // unchanged.
  return state < kRows.size() ? kRows[state] : kRows[psIdle];
}

bool IsFinalState(ProgressState state) {
  return state == psDone || state == psCanceled || state == psFailed;
}

bool IsCancelableState(ProgressState state) {
  // psCanceling is left out, so a stop already taken cannot be asked for again.
  return state == psBackup || state == psComparing || state == psLoading;
}

}  // namespace corvane
