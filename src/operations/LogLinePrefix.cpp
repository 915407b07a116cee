/*
 * Builds the prefix of log lines from a thread id and a local date-time text.
 */
#include "operations/LogLinePrefix.h"

#include <unistd.h>

#include <cstdio>

namespace corvane {

std::string DefaultDateTimeText(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  char text[128];
  // strftime returns 0 when the text does not fit, giving "".
  const std::size_t n = std::strftime(text, sizeof text, "%x %X", &local);
  return std::string(text, n);
}

int CurrentThreadId() {
  return static_cast<int>(::gettid());
}

std::string LogLinePrefix(int threadId, const std::string& dateTime) {
  char id[32];
  // Five digits, zero-padded: 42 gives "00042".
  std::snprintf(id, sizeof id, "%05d", threadId);
  return "(Thread ID " + std::string(id) + ") " + dateTime + " >> ";
}

}  // namespace corvane
