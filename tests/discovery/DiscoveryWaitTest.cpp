/*
 * Checks the draw and sleep sequence WaitAnimated produces for several durations, and the wrapping
 * counter of AnimationFrames.
 */
#include <gtest/gtest.h>

#include <string>

#include "discovery/DiscoveryWait.h"

namespace corvane {
namespace {

struct WaitCase {
  int ms;
  std::string trace;  // F: a frame drawn, S: 25 ms slept
};

void PrintTo(const WaitCase& c, std::ostream* os) {
  *os << c.ms << " ms";
}

class WaitAnimatedTest : public ::testing::TestWithParam<WaitCase> {};

// One frame is drawn first. Each whole 25 ms step then sleeps and draws again, while a remainder
// under 25 ms and zero or negative waits add no step. For example, 60 ms holds two steps, giving
// FSFSF.
TEST_P(WaitAnimatedTest, OneFrameFirstThenOneFramePerStep) {
  std::string trace;
  WaitAnimated(
      GetParam().ms, [&] { trace += 'F'; },
      [&](int ms) {
        EXPECT_EQ(ms, 25);
        trace += 'S';
      });
  EXPECT_EQ(trace, GetParam().trace);
}

INSTANTIATE_TEST_SUITE_P(Durations, WaitAnimatedTest,
                         ::testing::Values(WaitCase{0, "F"}, WaitCase{-40, "F"}, WaitCase{24, "F"},
                                           WaitCase{25, "FSF"}, WaitCase{60, "FSFSF"},
                                           WaitCase{100, "FSFSFSFSF"}));

// With three frames, Next counts 0, 1, 2 and then wraps to 0, continuing from where it stopped on
// every call.
TEST(AnimationFramesTest, CounterRunsOnAcrossWaitsModuloTheFrameCount) {
  AnimationFrames frames(3);
  std::string seen;
  for (int i = 0; i < 7; ++i) seen += std::to_string(frames.Next());
  EXPECT_EQ(seen, "0120120");
}

}  // namespace
}  // namespace corvane
