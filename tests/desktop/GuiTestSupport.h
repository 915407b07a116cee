// Helpers of the GUI tests: waiting for the event loop to reach a state, and answering the dialogs
// an operation shows, in order, as a user would (clicking their buttons).
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/desktop/AuthenticationDialog.h"
#include "app/desktop/GuiPrompts.h"

namespace corvane::test {

// Handles events until `done` holds. The limit only keeps a broken test from hanging; no result
// depends on how long anything took.
inline bool ProcessUntil(const std::function<bool()>& done, int limitMs = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

inline void ClearSettings() {
  auto settings = OpenUserSettings();
  settings->remove("");
  settings->sync();
}

// One scripted answer: what the dialog must show (a part of its text) and what the user does.
struct DialogAnswer {
  std::string expectedText;
  std::function<void(QDialog*)> act;
};

// Clicks the message box button of `button`.
inline DialogAnswer Click(std::string expectedText, QMessageBox::StandardButton button) {
  return {std::move(expectedText), [button](QDialog* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            ASSERT_NE(box, nullptr) << "expected a message box";
            box->button(button)->click();
          }};
}

// Saves under `path` in the save dialog.
inline DialogAnswer SaveAs(std::string path) {
  return {"", [path](QDialog* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            ASSERT_NE(files, nullptr) << "expected the save dialog";
            files->selectFile(QString::fromStdString(path));
            // accept() is protected in QFileDialog; the slot is what its Save button calls.
            QMetaObject::invokeMethod(files, "accept");
          }};
}

// Answers the dialogs in order and records every one of them.
class DialogScript {
 public:
  explicit DialogScript(GuiPrompts& prompts) {
    prompts.SetDialogHook([this](QDialog* dialog) { Answer(dialog); });
  }
  std::deque<DialogAnswer> answers;
  std::vector<std::string> shown;  // the text of each message box, the title of other dialogs

 private:
  void Answer(QDialog* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    shown.push_back((box ? box->text() : dialog->windowTitle()).toStdString());
    if (answers.empty()) {
      ADD_FAILURE() << "unexpected dialog: " << shown.back();
      dialog->reject();
      return;
    }
    DialogAnswer answer = answers.front();
    answers.pop_front();
    if (!answer.expectedText.empty()) {
      EXPECT_NE(shown.back().find(answer.expectedText), std::string::npos) << shown.back();
    }
    answer.act(dialog);
  }
};

}  // namespace corvane::test
