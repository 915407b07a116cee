// What --version prints in every tool of the family: the tool's name and version, then the licence.
// Header only, as ExitCodes.h.
#pragma once

#include <string>

namespace corvane {

inline std::string VersionText(const char* tool) {
  return std::string(tool) + " " CORVANE_VERSION "\nLicensed under the Apache License, Version 2.0.\n";
}

}  // namespace corvane
