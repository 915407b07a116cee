// A main window on a scratch data folder, with its dialogs answered by a script.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QDir>
#include <filesystem>
#include <memory>

#include "GuiTestSupport.h"
#include "app/DataFolders.h"
#include "app/desktop/CorvaneForm.h"
#include "app/desktop/DeviceTile.h"

namespace corvane::test {

struct WindowFixture : testing::Test {
  WindowFixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-window-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    scratch = pattern + "/";
    state.dataFolder = scratch + "data/";
    CreateDataFolders(state.dataFolder);
    ClearSettings();
  }
  ~WindowFixture() override {
    window.reset();
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  }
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
  QListWidgetItem* Item(const QString& caption) {
    const auto found = window->ProjectList()->findItems(caption, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.front();
  }
  void Select(std::initializer_list<const char*> captions) {
    window->ProjectList()->clearSelection();
    for (const char* caption : captions) Item(caption)->setSelected(true);
  }
  bool Enabled(Command command) { return window->Button(command)->isEnabled(); }

  std::string scratch;
  StartUpState state;
  ConnectionFields fields;
  std::unique_ptr<TCorvaneForm> window;
  std::unique_ptr<DialogScript> script;
};

}  // namespace corvane::test
