#pragma once
#include "operations/OperationRunner.h"

namespace corvane {

// "TRYING AGAIN" as current message, then three pauses of a second, each adding a dot to the line.
// The pauses stay in every front end: files just failed, and the controller gets time to recover
// (close what the failed transfers left open, catch up with a line that lost replies) before the
// same files are asked for again.
inline void LogTryingAgain(OperationRunner& runner) {
  const int line = runner.AddLogLine("TRYING AGAIN", true);
  for (int i = 0; i < 3; ++i) {
    runner.ControllerPause(1000);
    runner.AddLogLine(".", true, line);
  }
}

}  // namespace corvane
