/*
 * Turns an archive entry's name into folder levels below a destination folder. NormalizeEntryName
 * makes each backslash a slash, and SafeEntryLevels splits that result on slashes, refusing any
 * name that could reach outside the destination.
 */
#include "projects/ArchiveEntryName.h"

#include <algorithm>
#include <cctype>

namespace corvane {

std::string NormalizeEntryName(const std::string& raw) {
  std::string name = raw;
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

bool SafeEntryLevels(const std::string& normalized, std::vector<std::string>& levels) {
  levels.clear();
  if (normalized.empty() || normalized.front() == '/') return false;
  // "C:..." is absolute where such archives are written.
  if (normalized.size() >= 2 && normalized[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(normalized[0])))
    return false;
  std::size_t start = 0;
  // The loop runs once more when start equals the size, giving an empty last level that is
  // dropped: "a/b/" yields the levels "a" and "b".
  while (start <= normalized.size()) {
    std::size_t end = normalized.find('/', start);
    if (end == std::string::npos) end = normalized.size();
    const std::string level = normalized.substr(start, end - start);
    if (level == "..") return false;
    if (!level.empty() && level != ".") levels.push_back(level);
    start = end + 1;
  }
  return !levels.empty();
}

}  // namespace corvane
