/*
 * Formats the current UTC time as ISO 8601 text with milliseconds, taking the milliseconds as the
 * epoch count modulo 1000 and the rest from gmtime_r.
 */
#include "TimeText.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace plcsim {

std::string UtcTimeText() {
  const auto now = std::chrono::system_clock::now();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return text;
}

}  // namespace plcsim
