/*
 * Formats the count of a many-file transfer and its time left from the average pace so far.
 */
#include "operations/TransferCount.h"

#include <cstdio>

namespace corvane {

std::string TimeLeftText(std::int64_t ms) {
  // Rounds up to whole seconds: 1001 ms gives 2 s, and zero or less gives 0 s. 200000 ms gives "3
  // min 20 s"; 3900 s gives "1 h 05 min", with the seconds dropped.
  const std::int64_t seconds = ms <= 0 ? 0 : (ms + 999) / 1000;
  char text[48];
  if (seconds < 60)
    std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(seconds));
  else if (seconds < 3600)
    std::snprintf(text, sizeof text, "%lld min %02lld s", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%lld h %02lld min", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds % 3600 / 60));
  return text;
}

std::string TransferCountText(int done, int total, std::int64_t elapsedMs) {
  if (total <= kFewFiles) return {};
  // Out-of-range counts are clamped into 0..total.
  if (done < 0) done = 0;
  if (done > total) done = total;
  std::string text = std::to_string(done) + " / " + std::to_string(total) + " files";
  if (done >= total) return text;
  if (done == 0 || elapsedMs < 1000) return text + ", time left not known yet";
  const double perFile = static_cast<double>(elapsedMs) / done;
  // Example: 1200 done in 240000 ms is 200 ms per file; with 100000 in total, 98800 × 200 ms =
  // 19760 s, shown as "5 h 29 min".
  return text + ", about " + TimeLeftText(static_cast<std::int64_t>(perFile * (total - done))) + " left";
}

}  // namespace corvane
