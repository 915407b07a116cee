#pragma once
#include "operations/OperationRunner.h"

namespace corvane {

// "TRYING AGAIN" as current message, then three pauses of a second, each adding a dot to the line.
inline void LogTryingAgain(OperationRunner& runner) {
  const int line = runner.AddLogLine("TRYING AGAIN", true);
  for (int i = 0; i < 3; ++i) {
    runner.Pause(1000);
    runner.AddLogLine(".", true, line);
  }
}

}  // namespace corvane
