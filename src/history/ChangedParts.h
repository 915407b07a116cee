#pragma once
// Which part of a controller's content a file of a version is, and the parts two trees differ in.
#include <git2.h>

#include <string>
#include <vector>

namespace corvane::history {

// Files of a version that describe it rather than belong to the controller's content.
inline constexpr const char* kSidecarFolder = ".corvane";
inline constexpr const char* kTimesFile = ".corvane/times";
bool IsContentPath(const std::string& path);

// "program" (*.70?), "tables" (*.MTB, *.TAB), "registers" (*.REM), "databox" (*.DBX), "utc bias"
// (*.UTC) at the top level; "//" + the path below SendRoot/ (any letter case) for a card file; the
// path itself for anything else.
std::string PartOfPath(const std::string& path);

// The parts whose files differ between two trees (`before` may be null: everything is new), each
// once, program first and card files last in path order. MANIFEST.JSON and the sidecar count not.
std::vector<std::string> ChangedParts(git_repository* repo, git_tree* before, git_tree* after);

// The kinds of change the parts are: "program" (code, tables and every other file of the
// controller's own), "card" (memory-card files), "data" (registers, databox: process values), each
// once, in that order.
inline constexpr const char* kProgramChange = "program";
inline constexpr const char* kCardChange = "card";
inline constexpr const char* kDataChange = "data";
std::vector<std::string> ChangeKinds(const std::vector<std::string>& parts);
// The kind of one part or top-level entry ("SendRoot" is the card).
const char* ChangeKindOf(const std::string& part);

// At most `limit` parts joined with ", ", then "and N more".
std::string JoinParts(const std::vector<std::string>& parts, std::size_t limit);

}  // namespace corvane::history
