/*
 * Finds file names that would collide on the controller and words the result for the user.
 * FirstCaseDuplicate folds each name to upper case and keys a map of earlier spellings by it.
 * FirstArchiveNameClash first catches exact repeats among all file entries, then hands only the
 * card files to FirstCaseDuplicate. CaseDuplicateMessage turns either kind of pair into text.
 */
#include "projects/CaseDuplicates.h"

#include <cctype>
#include <unordered_map>
#include <unordered_set>

#include "base/FileSpecMatch.h"
#include "projects/KeloProject.h"

namespace corvane {

std::optional<CaseDuplicate> FirstCaseDuplicate(const StringList& names) {
  // The values point into `names` itself, which stays unchanged for the whole call, so the
  // returned pair can copy the earlier spelling.
  std::unordered_map<std::string, const std::string*> seen;
  for (const std::string& name : names) {
    if (name.empty() || name.back() == '/') continue;
    std::string key = name;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // emplace keeps the first spelling. For example "SendRoot/A.txt" then "SENDROOT/a.TXT" both
    // fold to "SENDROOT/A.TXT", so the second insert fails and the pair comes back in list order.
    const auto [at, inserted] = seen.emplace(std::move(key), &name);
    if (!inserted) return CaseDuplicate{*at->second, name};
  }
  return std::nullopt;
}

std::optional<CaseDuplicate> FirstArchiveNameClash(const StringList& entries) {
  std::unordered_set<std::string> seen;
  StringList cardFiles;
  for (const std::string& name : entries) {
    if (name.empty() || name.back() == '/') continue;
    // Exact repeats count among all files, card files or not.
    if (!seen.insert(name).second) return CaseDuplicate{name, name};
    if (MatchesFileSpec(name, kDiskMasks)) cardFiles.push_back(name);
  }
  return FirstCaseDuplicate(cardFiles);
}

std::string CaseDuplicateMessage(const std::string& what, const CaseDuplicate& duplicate) {
  // Equal texts mark one name standing twice rather than two spellings.
  if (duplicate.first == duplicate.second)
    return what + " hold the name " + duplicate.first + " twice: one would replace the other";
  return what + " differ only in letter case, which the controller's file names do not tell apart: " +
         duplicate.first + " and " + duplicate.second;
}

}  // namespace corvane
