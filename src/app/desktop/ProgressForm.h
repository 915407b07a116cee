// TProgressForm: the window every operation shows its progress in. It is the runner's ProgressSink:
// the runner calls it on whatever thread the operation runs, and every call is queued to the GUI
// thread, so widgets change only there and in the order the changes were made. Cancel only asks the
// runner to stop; closing the window ends the log session (LOGFILE.TXT).
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <string>
#include <vector>

#include "app/desktop/LogTable.h"
#include "operations/ControllerLeft.h"
#include "operations/OperationRunner.h"
#include "operations/ProgressSink.h"

namespace corvane {

inline constexpr int kLogMinimumHeight = 300;

class TProgressForm : public QWidget, public ProgressSink {
  Q_OBJECT

 public:
  explicit TProgressForm(QWidget* owner = nullptr);

  // The runner whose session this window shows; Cancel and closing act on it.
  void SetRunner(OperationRunner* runner) { runner_ = runner; }

  // ProgressSink, callable from any thread.
  void ShowProgress() override;
  void LogLineAdded(int index, const std::string& line) override;
  void LogLineExtended(int index, const std::string& line, const std::string& appended) override;
  void CurrentMessageChanged(const std::string& text) override;
  void StateChanged(ProgressState state, bool withWarnings) override;
  void ProgressMaxChanged(int value) override;
  void ProgressPositionChanged(int value) override;
  void ProgressTextChanged(const std::string& text) override;
  void SessionClosed() override;

  // What the window shows (GUI thread).
  ProgressState DisplayedState() const { return state_; }
  QString StateCaption() const { return stateLabel_->text(); }
  QString PictureKey() const { return pictureKey_; }
  QString CurrentMessage() const { return messageLabel_->text(); }
  bool CurrentMessageShown() const { return !messageLabel_->isHidden(); }
  QPushButton* CancelButton() const { return cancelButton_; }
  QToolButton* DetailsButton() const { return detailsButton_; }
  TLogTable* LogView() const { return log_; }
  QPushButton* CopyLogButton() const { return copyButton_; }
  QPushButton* SaveLogButton() const { return saveButton_; }
  QProgressBar* ProgressBar() const { return bar_; }
  QStringList LogLines() const;

  // What the ended operation did, in words, under the bar; with a folder, a button opens it.
  // Cleared when the next operation starts (GUI thread).
  void ShowOutcome(const QString& text, const QString& folder = {});
  void ClearOutcome();
  QString OutcomeText() const { return outcomeLabel_->isHidden() ? QString() : outcomeLabel_->text(); }
  QPushButton* OpenFolderButton() const { return openFolderButton_; }
  QString OutcomeFolder() const { return outcomeFolder_; }
  // A command or job that left the controller halted (or unsure) does not end as a plain "Done.":
  // the picture of its ending turns to the warning colour and the message says that the PLC is left
  // halted. The next state shows as usual (GUI thread).
  void ShowControllerLeft(ControllerLeft left, bool restartSkipped);
  bool ControllerLeftShown() const { return controllerLeftShown_; }

 signals:
  // The log session ended with the window's close.
  void Closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ApplyState(ProgressState state, bool withWarnings);
  void SetLine(int index, const QString& text);
  void DetailsButtonClick();
  void CancelButtonClick();
  void SaveLogButtonClick();
  // False when no place of its own was stored.
  bool RestoreSettings();
  void CentreOver(const QRect& owner);
  // Moves (and if need be shrinks) the window so that all of it is on its screen.
  void KeepOnScreen();
  void SaveSettings();

  OperationRunner* runner_ = nullptr;
  QLabel* picture_;
  QLabel* stateLabel_;
  QLabel* messageLabel_;
  QProgressBar* bar_;
  QToolButton* detailsButton_;
  QPushButton* cancelButton_;
  QLabel* outcomeLabel_;
  QPushButton* openFolderButton_;
  QString outcomeFolder_;
  QPushButton* copyButton_;
  QPushButton* saveButton_;
  TLogTable* log_;
  ProgressState state_ = psIdle;
  bool withWarnings_ = false;
  bool controllerLeftShown_ = false;
  QString pictureKey_;
};

}  // namespace corvane
