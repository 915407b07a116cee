#pragma once
// Two versions of the history compared as /COMPARE compares a project with a controller (the first
// version in the project's place), and the changed text card files as unified diffs.
#include <string>
#include <vector>

#include "history/HistoryStore.h"
#include "operations/ContentComparison.h"

namespace corvane {

struct VersionComparison {
  ComparisonReport report;
  // One unified diff ("--- a/SendRoot/..." / "+++ b/SendRoot/..." and hunks) per card file that
  // differs and holds text; binary files are left to the report.
  std::vector<std::string> textDiffs;
};

// `first` and `second` are full commit ids (see HistoryStore::ResolveVersion).
VersionComparison CompareVersions(const HistoryStore& store, const std::string& first,
                                  const std::string& second, const CompareOptions& options);

}  // namespace corvane
