// What the program says about itself: product name, four-part file version, copyright line and
// project URL (set once, in CMake) and the build date.
#pragma once

#include <string>

namespace corvane {

struct BuildInfo {
  std::string productName;
  std::string fileVersion;  // major.minor.patch.build
  std::string copyright;
  std::string url;
  std::string buildDate;  // as the compiler writes it: "May  4 2022"
};

const BuildInfo& ThisBuild();
// "Corvane (version 0.1.0.0, May  4 2022)".
std::string MainWindowCaption();

}  // namespace corvane
