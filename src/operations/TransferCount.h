// The words of a transfer of many files: how many are done of how many, and about how long the rest
// will take at the pace so far ("1200 / 100000 files, about 20 min left").
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// A transfer of more files than this shows its count; a handful moves too fast to need one.
inline constexpr int kFewFiles = 5;

// "<done> / <total> files" and, once a file is done and a second has passed, ", about <time> left"
// from the average pace since the start (", time left not known yet" before). Empty for a total
// of kFewFiles or less.
std::string TransferCountText(int done, int total, std::int64_t elapsedMs);

// "45 s", "3 min 20 s", "1 h 05 min": a time left, rounded up to whole seconds.
std::string TimeLeftText(std::int64_t ms);

}  // namespace corvane
