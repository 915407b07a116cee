// A list of texts: file names, paths, masks.
#pragma once

#include <string>
#include <vector>

namespace corvane {

using StringList = std::vector<std::string>;

}  // namespace corvane
