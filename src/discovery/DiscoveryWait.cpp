/*
 * Spends a wait either as a plain sleep or in 25 ms slices with a frame drawn around each.
 */
#include "DiscoveryWait.h"

#include <chrono>
#include <thread>

namespace corvane {

void SleepWait(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void WaitAnimated(int ms, const std::function<void()>& drawNextFrame, const WaitFunction& sleep) {
  const auto draw = [&] {
    if (drawNextFrame) drawNextFrame();
  };
  draw();
  // Integer division drops the remainder, so 60 ms gives 2 steps (50 ms) and 3 frames.
  const int steps = ms > 0 ? ms / kAnimationStepMs : 0;
  for (int step = 0; step < steps; ++step) {
    if (sleep) {
      sleep(kAnimationStepMs);
    } else {
      SleepWait(kAnimationStepMs);
    }
    draw();
  }
}

}  // namespace corvane
