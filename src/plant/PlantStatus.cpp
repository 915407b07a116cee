/*
 * Derives a controller's status flags from its row: stale when it was never backed up, or when the
 * last backup is more than staleDays times 86400 seconds old.
 */
#include "plant/PlantStatus.h"

#include "plant/JobEntry.h"

namespace corvane::plant {

ControllerStatus StatusOf(const ControllerRow& row, int staleDays, std::int64_t now) {
  ControllerStatus status;
  status.neverBackedUp = !row.lastBackup.has_value();
  status.stale = status.neverBackedUp || now - *row.lastBackup > std::int64_t{staleDays} * 86400;
  status.failed = JobFailed(row.lastResult);
  status.fingerprintChanged = !row.fingerprintChange.empty();
  return status;
}

}  // namespace corvane::plant
