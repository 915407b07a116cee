/*
 * Builds the program's description once, on first call, in a function-local static, and formats
 * the main window's caption from it.
 */
#include "app/desktop/BuildInfo.h"

namespace corvane {

const BuildInfo& ThisBuild() {
  static const BuildInfo info{CORVANE_PRODUCT_NAME, CORVANE_FILE_VERSION, CORVANE_COPYRIGHT, CORVANE_URL,
                              __DATE__};
  return info;
}

std::string MainWindowCaption() {
  const BuildInfo& info = ThisBuild();
  return info.productName + " (version " + info.fileVersion + ", " + info.buildDate + ")";
}

}  // namespace corvane
