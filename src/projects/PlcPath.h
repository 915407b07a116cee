// The controller file system's naming rules, checked before anything is sent.
#pragma once

#include <cstddef>
#include <string>

#include "base/StringList.h"

namespace corvane {

// At most 65 characters, 8.3 names, levels of at most 8 characters from [0-9A-Za-z_-], separated
// by "/".
bool IsPlcPathValid(const std::string& path);
// 1-based position of the first path that breaks the rules, 0 when all pass.
std::size_t FirstInvalidPlcPath(const StringList& paths);

}  // namespace corvane
