/*
 * Gives the word by which a fleet run's results name each controller status, and renders a time as
 * UTC text.
 */
#include "jobs/FleetOutcome.h"

namespace corvane {

const char* FleetStatusName(FleetStatus status) {
  switch (status) {
    case FleetStatus::Succeeded:
      return "succeeded";
    case FleetStatus::Failed:
      return "failed";
    case FleetStatus::Canceled:
      return "canceled";
    case FleetStatus::Skipped:
      return "skipped";
    case FleetStatus::Differs:
      return "differs";
  }
  // Reached only by a value outside the enumerators, which is then named as failed.
  return "failed";
}

std::string UtcTimeText(std::time_t t) {
  if (t == 0) return {};
  std::tm utc{};
  gmtime_r(&t, &utc);
  // The 20 characters of the UTC form and their terminating null fit in 32 bytes.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace corvane
