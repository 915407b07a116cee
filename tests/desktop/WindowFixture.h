// A main window on a scratch data folder, with its dialogs answered by a script.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QDir>
#include <filesystem>
#include <memory>

#include "GuiTestSupport.h"
#include "ScratchFolder.h"
#include "app/DataFolders.h"
#include "app/desktop/CorvaneForm.h"
#include "app/desktop/DeviceTile.h"

namespace corvane::test {

struct WindowFixture : testing::Test {
  WindowFixture() {
    state.dataFolder = scratch + "data/";
    CreateDataFolders(state.dataFolder);
    ClearSettings();
  }
  // The window goes before its folder.
  ~WindowFixture() override { window.reset(); }
  // The window is made once the test has put its files in place.
  TCorvaneForm& Open() {
    window = std::make_unique<TCorvaneForm>(state, fields);
    window->Runner().SetPause([](int) {});
    window->Runner().SetLogFilePath(scratch + "LOGFILE.TXT");
    script = std::make_unique<DialogScript>(window->Prompts());
    window->show();
    return *window;
  }
  void CopySample(const std::string& to) {
    std::filesystem::copy_file(CORVANE_SAMPLE_PROJECT, state.dataFolder + to);
  }
  QTreeWidgetItem* Item(const QString& caption) {
    const auto found = window->ProjectList()->findItems(caption, Qt::MatchExactly, 0);
    return found.isEmpty() ? nullptr : found.front();
  }
  void Select(std::initializer_list<const char*> captions) {
    window->ProjectList()->clearSelection();
    for (const char* caption : captions) Item(caption)->setSelected(true);
  }
  bool Enabled(Command command) { return window->Button(command)->isEnabled(); }

  ScratchFolder folder{"corvane-window"};
  const std::string scratch = folder.Path();  // ends with "/"
  StartUpState state;
  ConnectionFields fields;
  std::unique_ptr<TCorvaneForm> window;
  std::unique_ptr<DialogScript> script;
};

}  // namespace corvane::test
