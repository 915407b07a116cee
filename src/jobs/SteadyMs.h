// Milliseconds of the steady clock, for spacing the redraws of console displays.
#pragma once

#include <chrono>

namespace corvane {

inline long SteadyMs() {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
}

}  // namespace corvane
