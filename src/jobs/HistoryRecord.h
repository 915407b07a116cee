// What the history made of one backup, for the job record and the fleet summary.
#pragma once

#include <string>
#include <vector>

namespace corvane {

struct HistoryRecord {
  std::string branch;
  std::string commitId;                  // the new version, or the last one when nothing changed
  bool committed = false;                // a new version was written
  bool first = false;                    // the branch's first version
  std::string parentId;                  // a new version's predecessor (empty: first, or none written)
  std::string changedSinceLast;          // "first", the changed parts, or "unchanged since <UTC time>"
  std::vector<std::string> changeKinds;  // "program", "card", "data": what changed (or, first, is held)
  std::string error;                     // why the backup is not in the history; empty: it is
};

}  // namespace corvane
