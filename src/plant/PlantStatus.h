// The plant at a glance: per controller whether its backup is stale or missing, whether its last
// job failed and whether another device answered at its address.
#pragma once

#include <cstdint>

#include "plant/ControllerRow.h"

namespace corvane::plant {

// A backup older than this many days is stale, unless told otherwise (the monitoring alert's
// figure).
inline constexpr int kDefaultStaleDays = 8;

struct ControllerStatus {
  bool neverBackedUp = false;
  bool stale = false;   // no successful backup within the stale days (never counts as stale)
  bool failed = false;  // the last job ran and did not succeed
  bool fingerprintChanged = false;

  bool Fresh() const { return !stale && !failed; }
};

ControllerStatus StatusOf(const ControllerRow& row, int staleDays, std::int64_t now);

}  // namespace corvane::plant
