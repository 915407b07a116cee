/*
 * Builds the progress window: a white header with the state picture, caption and current message,
 * then a progress bar, an outcome line with a folder button, the log buttons and a hidden log
 * table. Runner notifications may arrive off the GUI thread, so each one is posted with PostToGui
 * and carries copies of its data. ApplyState takes caption, picture and Close/Cancel button from
 * the state's row. For a final state, ShowControllerLeft may then override the picture and message
 * until the next ApplyState. Place, size, window state and the details toggle are read from user
 * settings on each show the application makes, and written on close.
 */
#include "app/desktop/ProgressForm.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "app/AppSettings.h"
#include "app/desktop/GuiThread.h"
#include "app/desktop/Pictures.h"
#include "app/desktop/QtText.h"

namespace corvane {
namespace {

// Keys for the window's place, size, state and details toggle in the user settings, shared by
// RestoreSettings and SaveSettings.
constexpr const char* kLeft = "ProgressForm_Left";
constexpr const char* kTop = "ProgressForm_Top";
constexpr const char* kWidth = "ProgressForm_Width";
constexpr const char* kHeight = "ProgressForm_Height";
constexpr const char* kWindowState = "ProgressForm_WindowState";
constexpr const char* kDetailsEnabled = "ProgressForm_DetailsEnabled";

}  // namespace

// Qt::Window makes a separate top-level window that still has the owner as parent, which
// CentreOver and KeepOnScreen rely on.
TProgressForm::TProgressForm(QWidget* owner) : QWidget(owner, Qt::Window) {
  setWindowTitle("Progress");
  setObjectName("ProgressForm");
  setAutoFillBackground(true);
  QPalette silver = palette();
  silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  setPalette(silver);

  auto* header = new QWidget(this);
  header->setAutoFillBackground(true);
  QPalette white = header->palette();
  white.setColor(QPalette::Window, Qt::white);
  header->setPalette(white);
  // 168 is the 128-pixel picture plus the 20-pixel header margins above and below.
  header->setFixedHeight(168);
  picture_ = new QLabel(header);
  picture_->setFixedSize(128, 128);
  // The label is fixed at 128 square, so a state picture of any other size is stretched to fit.
  picture_->setScaledContents(true);
  stateLabel_ = new QLabel(header);
  QFont big = stateLabel_->font();
  big.setPixelSize(32);
  stateLabel_->setFont(big);
  stateLabel_->setStyleSheet("color: gray");
  messageLabel_ = new QLabel(header);
  QFont small = messageLabel_->font();
  small.setPixelSize(11);
  messageLabel_->setFont(small);
  messageLabel_->setStyleSheet("color: gray");
  messageLabel_->setWordWrap(true);
  // Stays hidden until a state row, a done-with-warnings state or ShowControllerLeft shows it.
  messageLabel_->hide();
  auto* captions = new QVBoxLayout;
  captions->setContentsMargins(0, 40, 10, 0);
  captions->addWidget(stateLabel_);
  captions->addSpacing(10);
  captions->addWidget(messageLabel_);
  captions->addStretch();
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(20, 20, 20, 20);
  headerLayout->addWidget(picture_);
  headerLayout->addSpacing(20);
  headerLayout->addLayout(captions, 1);

  bar_ = new QProgressBar(this);
  bar_->setFixedHeight(33);
  bar_->setMinimumWidth(500);
  // Percent range until ProgressMaxChanged sets another maximum.
  bar_->setRange(0, 100);
  bar_->setValue(0);

  outcomeLabel_ = new QLabel(this);
  outcomeLabel_->setObjectName("OutcomeLabel");
  outcomeLabel_->setWordWrap(true);
  // Selectable by mouse so the outcome text can be copied.
  outcomeLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  outcomeLabel_->hide();
  openFolderButton_ = new QPushButton("Open folder", this);
  openFolderButton_->setToolTip("Open the folder that holds the result");
  openFolderButton_->hide();
  auto* outcome = new QHBoxLayout;
  outcome->addWidget(outcomeLabel_, 1);
  outcome->addWidget(openFolderButton_, 0, Qt::AlignTop);

  detailsButton_ = new QToolButton(this);
  detailsButton_->setText("Details...");
  detailsButton_->setCheckable(true);
  detailsButton_->setToolTip("Show or hide the log of this session");
  copyButton_ = new QPushButton("Copy log", this);
  copyButton_->setToolTip("Copy the selected log lines, or the whole log, to the clipboard");
  copyButton_->hide();
  saveButton_ = new QPushButton("Save log...", this);
  saveButton_->setToolTip("Save the log of this session to a text file");
  saveButton_->hide();
  cancelButton_ = new QPushButton("Close", this);
  cancelButton_->setFixedSize(75, 23);
  // Enter presses this button; its caption and enabled state change with each state row.
  cancelButton_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(detailsButton_);
  buttons->addWidget(copyButton_);
  buttons->addWidget(saveButton_);
  buttons->addStretch();
  buttons->addWidget(cancelButton_);

  log_ = new TLogTable(this);
  log_->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 8);
  layout->addWidget(header);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(8, 8, 8, 0);
  body->addWidget(bar_);
  body->addLayout(outcome);
  body->addLayout(buttons);
  body->addWidget(log_, 1);
  layout->addLayout(body, 1);

  connect(detailsButton_, &QToolButton::clicked, this, [this] { DetailsButtonClick(); });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
  connect(copyButton_, &QPushButton::clicked, this, [this] { log_->CopyLines(); });
  connect(saveButton_, &QPushButton::clicked, this, [this] { SaveLogButtonClick(); });
  connect(openFolderButton_, &QPushButton::clicked, this,
          [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(outcomeFolder_)); });
  // At least 544 wide, and as tall as the visible parts need; the hidden log adds nothing.
  resize(minimumSizeHint().expandedTo(QSize(544, 0)));
}

void TProgressForm::ShowProgress() {
  PostToGui(this, [this] {
    // Raises the window even when it is already visible.
    if (!isVisible()) show();
    raise();
  });
}

void TProgressForm::LogLineAdded(int index, const std::string& line) {
  PostToGui(this, [this, index, text = Text(line)] { SetLine(index, text); });
}

// The third argument is unused: the whole extended line replaces the old text at that index.
void TProgressForm::LogLineExtended(int index, const std::string& line, const std::string&) {
  PostToGui(this, [this, index, text = Text(line)] { SetLine(index, text); });
}

void TProgressForm::CurrentMessageChanged(const std::string& text) {
  PostToGui(this, [this, message = Text(text)] {
    messageLabel_->setText(message);
    messageLabel_->setToolTip(message);
  });
}

void TProgressForm::StateChanged(ProgressState state, bool withWarnings) {
  PostToGui(this, [this, state, withWarnings] { ApplyState(state, withWarnings); });
}

void TProgressForm::ProgressMaxChanged(int value) {
  PostToGui(this, [this, value] { bar_->setMaximum(value); });
}

void TProgressForm::ProgressPositionChanged(int value) {
  PostToGui(this, [this, value] { bar_->setValue(value); });
}

void TProgressForm::ProgressTextChanged(const std::string& text) {
  // On the bar itself, where the percentage stands otherwise.
  PostToGui(this,
            [this, format = text.empty() ? QStringLiteral("%p%") : Text(text)] { bar_->setFormat(format); });
}

void TProgressForm::SessionClosed() {
  PostToGui(this, [this] { log_->ClearLines(); });
}

QStringList TProgressForm::LogLines() const {
  return log_->Lines();
}

void TProgressForm::ShowOutcome(const QString& text, const QString& folder) {
  // The title tells it too, where the window sits behind others or in a task bar.
  const QString firstLine = text.section('\n', 0, 0);
  setWindowTitle(text.isEmpty()
                     ? QString("Progress")
                     : "Progress - " + (firstLine.size() > 90 ? firstLine.left(89) + "…" : firstLine));
  // An empty text, as ClearOutcome passes, hides the label and restores the plain "Progress"
  // title.
  outcomeLabel_->setText(text);
  outcomeLabel_->setVisible(!text.isEmpty());
  outcomeFolder_ = folder;
  openFolderButton_->setVisible(!folder.isEmpty());
}

void TProgressForm::ClearOutcome() {
  ShowOutcome({});
}

void TProgressForm::SaveLogButtonClick() {
  // The suggested name in the home folder carries the current time down to the second.
  QFileDialog dialog(this, "Save log",
                     QDir::home().filePath("corvane-log-" +
                                           QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss") + ".txt"),
                     "Text files (*.txt);;All files (*)");
  dialog.setObjectName("SaveLogDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("txt");
  // Cancelling, or a dialog that returns no file, ends here with nothing written.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  QString error;
  // SaveLines reports the reason through error, which is then appended to the message.
  if (!log_->SaveLines(dialog.selectedFiles().front(), error))
    QMessageBox::critical(this, kErrorCaption, "The log could not be saved: " + error);
}

void TProgressForm::SetLine(int index, const QString& text) {
  // An extended line (" Ok" after a transfer) is replaced where it stands.
  log_->SetLine(index, text);
}

void TProgressForm::ShowControllerLeft(ControllerLeft left, bool restartSkipped) {
  const std::string line = ControllerLeftLogLine(left, restartSkipped);
  // Nothing changes when there is no line for this case or the last applied state is not final.
  if (line.empty() || !IsFinalState(state_)) return;
  // A finished operation shows green; one that leaves the plant stopped must not.
  if (state_ == psDone) {
    pictureKey_ = kDoneControllerHaltedPicture;
    picture_->setPixmap(StatePicture(pictureKey_));
  }
  // When done with warnings, the warnings text stays in front of the line.
  const QString text =
      (state_ == psDone && withWarnings_ ? QString(kWithWarningsText) + " " : QString()) + Text(line);
  messageLabel_->setText(text);
  messageLabel_->setToolTip(text);
  messageLabel_->setStyleSheet(QString("color: ") + kWarningTextColour);
  messageLabel_->setVisible(true);
  // Tells the next ApplyState to restore the gray message colour.
  controllerLeftShown_ = true;
}

void TProgressForm::ApplyState(ProgressState state, bool withWarnings) {
  const ProgressStateRow& row = StateRow(state);
  state_ = state;
  withWarnings_ = withWarnings;
  if (controllerLeftShown_) {
    messageLabel_->setStyleSheet("color: gray");
    controllerLeftShown_ = false;
  }
  // A row without caption or picture keeps the ones already shown.
  if (row.caption) stateLabel_->setText(row.caption);
  if (row.picture) {
    pictureKey_ = row.picture;
    picture_->setPixmap(StatePicture(pictureKey_));
  }
  bool shown = row.currentMessageShown;
  if (state == psDone && withWarnings) {
    shown = true;
    messageLabel_->setText(kWithWarningsText);
    messageLabel_->setToolTip(kWithWarningsText);
  }
  messageLabel_->setVisible(shown);
  // In the idle state the button keeps its enabled state; its caption always follows the row.
  if (state != psIdle) cancelButton_->setEnabled(row.cancelEnabled);
  cancelButton_->setText(row.cancelCaption);
}

void TProgressForm::DetailsButtonClick() {
  if (detailsButton_->isChecked()) {
    // The temporary minimum height makes sizeHint include the log. It is reset to 0 right after
    // the resize, so the user can shrink the log again.
    log_->setMinimumHeight(kLogMinimumHeight);
    log_->show();
    copyButton_->show();
    saveButton_->show();
    // The window grows to hold the log; afterwards the user may make the log smaller again.
    if (!isMaximized()) resize(width(), std::max(height(), sizeHint().height()));
    log_->setMinimumHeight(0);
    // Before the first show this is left to showEvent, which places the window anyway.
    if (isVisible()) KeepOnScreen();
  } else {
    log_->hide();
    copyButton_->hide();
    saveButton_->hide();
    if (!isMaximized()) {
      // Activating the layout first lets minimumSizeHint leave out the now hidden log.
      layout()->activate();
      resize(width(), minimumSizeHint().height());
    }
  }
}

void TProgressForm::CancelButtonClick() {
  // The runner's live state is preferred; without a runner, the last state applied here is used.
  const ProgressState state = runner_ ? runner_->State() : state_;
  // Final or idle closes the window. A running state asks the runner to cancel. A running state
  // without a runner does nothing.
  if (IsFinalState(state) || state == psIdle)
    close();
  else if (runner_)
    runner_->OnProgressCancel();
}

void TProgressForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events from the window system, such as un-minimising, keep the window where it is.
  if (event->spontaneous()) return;
  const bool placed = RestoreSettings();
  // Over the main window when it has no place of its own yet; always whole on the screen.
  if (!placed && parentWidget()) CentreOver(parentWidget()->window()->frameGeometry());
  KeepOnScreen();
}

void TProgressForm::CentreOver(const QRect& owner) {
  // frameGeometry includes the title bar and borders, so the whole window is centred, not only its
  // contents.
  QRect bounds = frameGeometry();
  bounds.moveCenter(owner.center());
  move(bounds.topLeft());
}

void TProgressForm::KeepOnScreen() {
  const QScreen* on = screen();
  // The owner's screen wins, so the form stays on the screen of the main window.
  if (parentWidget() && parentWidget()->window()->screen()) on = parentWidget()->window()->screen();
  if (!on) return;
  const QRect room = on->availableGeometry();
  const QRect frame = frameGeometry();
  // The frame's extra size: title bar and borders around the client area.
  const QSize edges = frame.size() - size();
  // Smaller where the screen is: the log scrolls.
  const QSize fits(std::min(width(), room.width() - edges.width()),
                   std::min(height(), room.height() - edges.height()));
  // Never below the minimum size, even when that is larger than the screen.
  if (fits != size()) resize(fits.expandedTo(minimumSize()));
  QRect bounds = frameGeometry();
  // Right and bottom are fixed before left and top, so a window larger than the screen keeps its
  // top-left corner visible.
  if (bounds.right() > room.right()) bounds.moveRight(room.right());
  if (bounds.bottom() > room.bottom()) bounds.moveBottom(room.bottom());
  if (bounds.left() < room.left()) bounds.moveLeft(room.left());
  if (bounds.top() < room.top()) bounds.moveTop(room.top());
  if (bounds.topLeft() != frame.topLeft()) move(bounds.topLeft());
}

void TProgressForm::closeEvent(QCloseEvent* event) {
  // Ends the log session: a running operation is told to stop and shown canceled, the log goes to
  // LOGFILE.TXT. The runner does both without waiting, so the window closes at once.
  if (runner_) runner_->CloseSession();
  SaveSettings();
  event->accept();
  // Closed is emitted only after the settings were saved.
  emit Closed();
}

bool TProgressForm::RestoreSettings() {
  // Any failure here leaves the window as it is.
  const auto settings = OpenUserSettings();
  // A saved left or top alone counts as a place of its own.
  const bool placed = settings->contains(kLeft) || settings->contains(kTop);
  QRect bounds = geometry();
  bool ok = false;
  // A missing key, or a value that is not an integer, leaves the current value in place.
  auto read = [&](const char* name, int& into) {
    if (!settings->contains(name)) return;
    const int value = settings->value(name).toInt(&ok);
    if (ok) into = value;
  };
  int left = bounds.left(), top = bounds.top(), width = bounds.width(), height = bounds.height(), state = 0;
  read(kLeft, left);
  read(kTop, top);
  read(kWidth, width);
  read(kHeight, height);
  read(kWindowState, state);
  if (settings->contains(kLeft) || settings->contains(kTop)) move(left, top);
  if (settings->contains(kWidth) || settings->contains(kHeight)) resize(width, height);
  if (settings->contains(kDetailsEnabled)) {
    detailsButton_->setChecked(settings->value(kDetailsEnabled).toBool());
    // Runs after the saved size is applied, so a restored open log can still grow the window to
    // its size hint.
    DetailsButtonClick();
  }
  // 2 means maximised and 1 minimised; SaveSettings only ever writes 0 or 2.
  if (state == 2)
    setWindowState(windowState() | Qt::WindowMaximized);
  else if (state == 1)
    setWindowState(windowState() | Qt::WindowMinimized);
  return placed;
}

void TProgressForm::SaveSettings() {
  const auto settings = OpenUserSettings();
  // Settings that cannot be written bring up the error, and none is changed.
  if (!settings->isWritable()) {
    QMessageBox::critical(this, kErrorCaption, kSettingsWriteErrorText);
    return;
  }
  const bool maximized = isMaximized();
  settings->setValue(kWindowState, maximized ? 2 : 0);
  // The normal bounds, also of a maximised window.
  const QRect normal = maximized ? normalGeometry() : geometry();
  settings->setValue(kLeft, normal.left());
  settings->setValue(kTop, normal.top());
  settings->setValue(kWidth, normal.width());
  settings->setValue(kHeight, normal.height());
  settings->setValue(kDetailsEnabled, detailsButton_->isChecked());
  // sync writes the values at once, so the status check below catches a failed write.
  settings->sync();
  if (settings->status() != QSettings::NoError)
    QMessageBox::critical(this, kErrorCaption, kSettingsWriteErrorText);
}

}  // namespace corvane
