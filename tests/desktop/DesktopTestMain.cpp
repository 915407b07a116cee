// The GUI tests run offscreen in a scratch home: settings, documents and LOGFILE.TXT all land in a
// temporary folder, never in the user's own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <string>

#include "ScratchFolder.h"

int main(int argc, char** argv) {
  const corvane::test::ScratchFolder scratch("corvane-gui");
  const std::string home = scratch.Path().substr(0, scratch.Path().size() - 1);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (home + "/Documents").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::filesystem::create_directories(home + "/Documents");
  if (chdir(home.c_str()) != 0) return 2;
  QApplication application(argc, argv);
  QApplication::setOrganizationName("Kelo");
  QApplication::setApplicationName("Corvane");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
