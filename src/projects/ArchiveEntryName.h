// Entry names of archives as this system reads them (internal).
#pragma once

#include <string>
#include <vector>

namespace corvane {

// The name with "\" taken as a folder separator too, written with "/".
std::string NormalizeEntryName(const std::string& raw);

// The folder levels of a normalized name below the destination folder, or false when the name
// would reach outside it: an absolute name, a drive prefix, a ".." level, or no level at all.
// "." and empty levels are dropped.
bool SafeEntryLevels(const std::string& normalized, std::vector<std::string>& levels);

}  // namespace corvane
