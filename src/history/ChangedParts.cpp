/*
 * Maps the paths of a version's files to named parts of a controller's content and lists, from a
 * libgit2 tree diff, which parts two versions differ in. PartOfPath names one path, ChangedParts
 * collects the names once each in diff order and then sorts them by Rank, ChangeKinds folds parts
 * into at most three kinds, and JoinParts shortens a list for a message.
 */
#include "history/ChangedParts.h"

#include <strings.h>

#include <algorithm>
#include <set>

#include "base/FileSpecMatch.h"
#include "history/GitCall.h"
#include "operations/ArchiveManifest.h"
#include "projects/KeloProject.h"

namespace corvane::history {
namespace {

constexpr const char* kCardRoot = "SENDROOT/";

bool IsCardPath(const std::string& path) {
  // The nine characters of "SENDROOT/" are compared without regard to case, and the path must be
  // longer than them, so the folder itself is not a card path.
  return path.size() > 9 && strncasecmp(path.c_str(), kCardRoot, 9) == 0;
}

// Program first, card files last; the position of a part in a list of changes.
int Rank(const std::string& part) {
  static const char* const kOrder[] = {"program", "tables", "registers", "databox", "utc bias"};
  for (int i = 0; i < 5; ++i)
    if (part == kOrder[i]) return i;
  // Named parts rank 0 to 4 in the order listed, any other path 5, and card paths ("//...") 6.
  return part.rfind("//", 0) == 0 ? 6 : 5;
}

}  // namespace

bool IsContentPath(const std::string& path) {
  const std::string sidecar = std::string(kSidecarFolder) + "/";
  return path != kManifestName && path.compare(0, sidecar.size(), sidecar) != 0;
}

std::string PartOfPath(const std::string& path) {
  // "SendRoot/LOG/A.TXT" becomes "//LOG/A.TXT".
  if (IsCardPath(path)) return std::string("//").append(path, 9);
  // Masks are tried only for files at the top level; a file in a subfolder keeps its path as its
  // part.
  if (path.find('/') == std::string::npos) {
    if (MatchesFileSpec(path, kProgramMasks)) return "program";
    if (MatchesFileSpec(path, "*.MTB") || MatchesFileSpec(path, "*.TAB")) return "tables";
    if (MatchesFileSpec(path, kRemanentMasks)) return "registers";
    if (MatchesFileSpec(path, kDataboxMasks)) return "databox";
    if (MatchesFileSpec(path, "*.UTC")) return "utc bias";
  }
  return path;
}

std::vector<std::string> ChangedParts(git_repository* repo, git_tree* before, git_tree* after) {
  git_diff* raw = nullptr;
  Check(git_diff_tree_to_tree(&raw, repo, before, after, nullptr), "Cannot compare two versions");
  const Diff diff(raw);
  std::set<std::string> seen;
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < git_diff_num_deltas(diff.get()); ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    // A deleted file has its path only on the old side.
    const char* path = delta->new_file.path != nullptr ? delta->new_file.path : delta->old_file.path;
    if (path == nullptr || !IsContentPath(path)) continue;
    std::string part = PartOfPath(path);
    if (seen.insert(part).second) parts.push_back(std::move(part));
  }
  // stable_sort keeps the diff's path order within each rank.
  std::stable_sort(parts.begin(), parts.end(),
                   [](const std::string& a, const std::string& b) { return Rank(a) < Rank(b); });
  return parts;
}

const char* ChangeKindOf(const std::string& part) {
  if (part.rfind("//", 0) == 0 || strcasecmp(part.c_str(), "SendRoot") == 0) return kCardChange;
  if (part == "registers" || part == "databox") return kDataChange;
  return kProgramChange;
}

std::vector<std::string> ChangeKinds(const std::vector<std::string>& parts) {
  bool seen[3] = {};
  for (const std::string& part : parts) {
    const char* kind = ChangeKindOf(part);
    // Slots 0, 1 and 2 stand for program, card and data, which is also the order of the result.
    seen[kind == kProgramChange ? 0 : kind == kCardChange ? 1 : 2] = true;
  }
  std::vector<std::string> kinds;
  for (int i = 0; i < 3; ++i)
    if (seen[i]) kinds.push_back(i == 0 ? kProgramChange : i == 1 ? kCardChange : kDataChange);
  return kinds;
}

std::string JoinParts(const std::vector<std::string>& parts, std::size_t limit) {
  if (parts.empty()) return "nothing";
  std::string text;
  for (std::size_t i = 0; i < parts.size() && i < limit; ++i) text += (i == 0 ? "" : ", ") + parts[i];
  // Three parts with a limit of 2 give "a, b and 1 more".
  if (parts.size() > limit) text += " and " + std::to_string(parts.size() - limit) + " more";
  return text;
}

}  // namespace corvane::history
