#pragma once
// The waits of a scan or address search. The caller decides how to spend them: the console sleeps,
// the desktop keeps its busy picture moving.

#include <functional>

namespace corvane {

// Called with the number of milliseconds to wait.
using WaitFunction = std::function<void(int ms)>;

constexpr int kAnimationStepMs = 25;

// Sleeps `ms` milliseconds (nothing for 0 or less).
void SleepWait(int ms);

// Waits ms / 25 steps of 25 ms. Draws one frame before the first step and one more after each step,
// so 0 draws one frame and returns at once. `sleep` is where the 25 ms go (SleepWait when empty).
void WaitAnimated(int ms, const std::function<void()>& drawNextFrame, const WaitFunction& sleep = {});

// The busy picture's frame counter, kept across waits: each call gives the next frame index.
class AnimationFrames {
 public:
  explicit AnimationFrames(int frameCount) : frameCount_(frameCount > 0 ? frameCount : 1) {}
  int Next() {
    const int frame = counter_ % frameCount_;
    counter_ = frame + 1;
    return frame;
  }

 private:
  int frameCount_;
  int counter_ = 0;
};

}  // namespace corvane
