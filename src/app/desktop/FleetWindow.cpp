/*
 * Shows a fleet run's progress in a non-modal window. Start resets the window and, when a rows
 * function is given, starts a 150 ms timer whose Poll reads stage, rows and messages from the
 * Source and redraws them. ShowRows reuses one table item and one progress bar per row index and
 * keeps the headline's per-phase counts current while running. Finish does a last Poll, stops the
 * timer, drops the Source and shows a verdict from the exit code plus the summary. Only after that
 * can the window be closed, since closeEvent and reject refuse while running_ is set.
 */
#include "app/desktop/FleetWindow.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include "app/desktop/Pictures.h"

namespace corvane {
namespace {

struct PhaseLook {
  const char* text;
  QColor colour;
};

// Gives the state word and colour for each phase; the final return only serves a value outside the
// enum.
PhaseLook LookOf(RowPhase phase) {
  switch (phase) {
    case RowPhase::Waiting:
      return {"waiting", QColor(0x70, 0x70, 0x70)};
    case RowPhase::Running:
      return {"running", QColor(0x1F, 0x4E, 0xA8)};
    case RowPhase::Done:
      return {"done", QColor(0x1B, 0x7A, 0x2E)};
    case RowPhase::Failed:
      return {"FAILED", QColor(0xC0, 0x1C, 0x1C)};
    case RowPhase::Canceled:
      return {"canceled", QColor(0xA0, 0x60, 0x00)};
    case RowPhase::Skipped:
      return {"skipped", QColor(0x70, 0x70, 0x70)};
  }
  return {"", Qt::black};
}

}  // namespace

FleetWindow::FleetWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("FleetWindow");
  setWindowTitle("Fleet run");
  setWindowIcon(ApplicationIcon());
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  headline_ = new QLabel(this);
  headline_->setObjectName("FleetHeadline");
  headline_->setWordWrap(true);
  QFont bold = headline_->font();
  bold.setBold(true);
  headline_->setFont(bold);
  layout->addWidget(headline_);

  table_ = new QTreeWidget(this);
  table_->setObjectName("FleetTable");
  table_->setColumnCount(kColumns);
  table_->setHeaderLabels({"Controller", "Address", "State", "Progress", "Result"});
  table_->setRootIsDecorated(false);
  table_->setUniformRowHeights(true);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setToolTip("Double-click a controller to see its log");
  table_->header()->setStretchLastSection(true);
  table_->setColumnWidth(kName, 150);
  table_->setColumnWidth(kAddress, 150);
  table_->setColumnWidth(kState, 150);
  table_->setColumnWidth(kProgress, 110);
  connect(table_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { OpenLog(table_->indexOfTopLevelItem(item)); });
  layout->addWidget(table_, 1);

  summary_ = new QPlainTextEdit(this);
  summary_->setObjectName("FleetSummary");
  summary_->setReadOnly(true);
  summary_->setLineWrapMode(QPlainTextEdit::NoWrap);
  summary_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  summary_->setMaximumHeight(150);
  summary_->hide();
  layout->addWidget(summary_);

  auto* folderRow = new QHBoxLayout;
  folderLabel_ = new QLabel(this);
  folderLabel_->setObjectName("FleetFolder");
  folderLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  folderLabel_->setWordWrap(true);
  folderRow->addWidget(folderLabel_, 1);
  openFolderButton_ = new QPushButton("Open folder", this);
  openFolderButton_->setObjectName("FleetOpenFolder");
  openFolderButton_->setToolTip("Open the run's folder: each controller's log, results.jsonl, summary.csv");
  connect(openFolderButton_, &QPushButton::clicked, this,
          [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(runFolder_)); });
  folderRow->addWidget(openFolderButton_);
  layout->addLayout(folderRow);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cancelButton_ = new QPushButton("Cancel", this);
  cancelButton_->setObjectName("FleetCancel");
  cancelButton_->setToolTip("Stop the controllers that run now and start no other; those done stay done");
  connect(cancelButton_, &QPushButton::clicked, this, [this] { CancelClicked(); });
  closeButton_ = new QPushButton("Close", this);
  closeButton_->setEnabled(false);
  connect(closeButton_, &QPushButton::clicked, this, &QDialog::close);
  buttons->addWidget(cancelButton_);
  buttons->addWidget(closeButton_);
  layout->addLayout(buttons);

  poll_.setInterval(150);
  connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
  resize(1000, 440);
}

// Resets every part of the window for a new run, and shows the first rows at once rather than
// after the first tick.
void FleetWindow::Start(const QString& title, const QString& runFolder, const std::vector<FleetRow>& rows,
                        std::vector<std::string> logPaths, Source source) {
  title_ = title;
  runFolder_ = runFolder;
  logPaths_ = std::move(logPaths);
  source_ = std::move(source);
  running_ = true;
  headline_->setText(title_);
  folderLabel_->setText("Logs and results: " + runFolder_);
  cancelButton_->setEnabled(true);
  closeButton_->setEnabled(false);
  summary_->clear();
  summary_->hide();
  table_->clear();
  ShowRows(rows);
  // Without a rows function no timer runs, and the table changes only through direct ShowRows
  // calls.
  if (source_.rows) poll_.start();
}

void FleetWindow::ShowRows(const std::vector<FleetRow>& rows) {
  // One counter per phase, indexed by the phase's integer value; the array holds six, one for each
  // phase LookOf handles.
  std::size_t counts[6] = {};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const FleetRow& row = rows[i];
    ++counts[static_cast<int>(row.phase)];
    QTreeWidgetItem* item = table_->topLevelItem(static_cast<int>(i));
    // An item and its progress bar are created the first time an index is seen and reused by every
    // later call; Start clears the table, so a new run builds them again.
    if (!item) {
      item = new QTreeWidgetItem(table_);
      auto* bar = new QProgressBar(table_);
      bar->setTextVisible(true);
      bar->setMaximumHeight(18);
      table_->setItemWidget(item, kProgress, bar);
    }
    const PhaseLook look = LookOf(row.phase);
    item->setText(kName, QString::fromStdString(row.name));
    item->setText(kAddress, QString::fromStdString(row.where));
    // A running row shows its own state text; every other phase shows the phase word.
    item->setText(kState, QString::fromStdString(row.phase == RowPhase::Running ? row.state : look.text));
    item->setForeground(kState, look.colour);
    item->setText(kResult, QString::fromStdString(row.result));
    item->setToolTip(kResult, QString::fromStdString(row.result));
    // Only failed rows colour their result; all others show it in black.
    item->setForeground(kResult, row.phase == RowPhase::Failed ? look.colour : QColor(Qt::black));
    auto* bar = static_cast<QProgressBar*>(table_->itemWidget(item, kProgress));
    const bool ended = row.phase != RowPhase::Waiting && row.phase != RowPhase::Running;
    // Done and skipped rows show a full bar whatever their position.
    if (row.phase == RowPhase::Done || row.phase == RowPhase::Skipped) {
      bar->setRange(0, 1);
      bar->setValue(1);
    } else if (row.max > 0) {
      bar->setRange(0, row.max);
      // The position is clamped, so 12 of a max of 10 shows 10 and -3 shows 0.
      bar->setValue(std::clamp(row.position, 0, row.max));
    } else {
      // Without a known maximum the bar stays empty rather than showing a busy indicator.
      bar->setRange(0, 1);
      bar->setValue(0);
    }
    // Failed, canceled and skipped bars are greyed out; waiting, running and done bars stay
    // enabled.
    bar->setEnabled(!ended || row.phase == RowPhase::Done);
  }
  // Written only while running, so the verdict Finish sets is not overwritten; a stage, when there
  // is one, goes on a second line.
  if (running_)
    headline_->setText(title_ +
                       QString(" - running %1, waiting %2, done %3, failed %4, canceled %5")
                           .arg(counts[static_cast<int>(RowPhase::Running)])
                           .arg(counts[static_cast<int>(RowPhase::Waiting)])
                           .arg(counts[static_cast<int>(RowPhase::Done)])
                           .arg(counts[static_cast<int>(RowPhase::Failed)])
                           .arg(counts[static_cast<int>(RowPhase::Canceled)]) +
                       (stage_.isEmpty() ? QString() : "\n" + stage_));
}

void FleetWindow::Poll() {
  // The stage is read before the rows, so the headline ShowRows writes carries the current stage.
  if (source_.stage) stage_ = QString::fromStdString(source_.stage());
  if (source_.rows) ShowRows(source_.rows());
  // The summary box appears with the first message and stays visible.
  if (source_.messages)
    for (const auto& text : source_.messages()) {
      summary_->appendPlainText(QString::fromStdString(text));
      summary_->show();
    }
}

void FleetWindow::CancelClicked() {
  // Ignored after Finish or when the source has no cancel function; disabling the button means
  // cancel is requested only once.
  if (!running_ || !source_.cancel) return;
  source_.cancel();
  cancelButton_->setEnabled(false);
  headline_->setText(title_ + " - canceling: the controllers that run stop where they can");
}

void FleetWindow::Finish(const QString& summary, int exitCode) {
  // A last reading catches the state the run ended in, before the source is dropped.
  Poll();
  poll_.stop();
  running_ = false;
  // Clearing the Source releases its functions, so nothing reads the board after the run has
  // ended.
  source_ = {};
  // Exit codes 0, 3 and 4 each get their own verdict; any other code, such as 1, is reported as a
  // cancel.
  const QString verdict = exitCode == 0   ? "Done: every controller succeeded."
                          : exitCode == 3 ? "Done: some controllers differ from the project."
                          : exitCode == 4 ? "Done: some controllers failed."
                                          : "Canceled: the controllers done before stay done.";
  headline_->setText(title_ + " - " + verdict);
  summary_->appendPlainText(summary.trimmed());
  summary_->show();
  // The summary reads from its start: the counts, then each controller.
  summary_->moveCursor(QTextCursor::Start);
  summary_->horizontalScrollBar()->setValue(0);
  cancelButton_->setEnabled(false);
  closeButton_->setEnabled(true);
}

void FleetWindow::closeEvent(QCloseEvent* event) {
  // Hidden mid-run, the window could not be brought back and the run's end would go unseen.
  if (running_) {
    event->ignore();
    RefuseClose();
    return;
  }
  event->accept();
}

// Escape reaches reject rather than closeEvent, so the same refusal is repeated here.
void FleetWindow::reject() {
  if (running_) {
    RefuseClose();
    return;
  }
  QDialog::reject();
}

// Shown with open() rather than exec(), so it does not block, and it deletes itself once closed.
void FleetWindow::RefuseClose() {
  auto* box = new QMessageBox(QMessageBox::Information, "Fleet run",
                              "The fleet run is still going on. Cancel it, or wait for it to end, before "
                              "closing this window.",
                              QMessageBox::Ok, this);
  box->setObjectName("FleetStillRunning");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

// Returns null for rows beyond the log list. The row's name is read from the table, so the table
// must have that row too.
QDialog* FleetWindow::OpenLog(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= logPaths_.size()) return nullptr;
  const QString path = QString::fromStdString(logPaths_[static_cast<std::size_t>(row)]);
  QFile file(path);
  QString text;
  if (file.open(QIODevice::ReadOnly | QIODevice::Text))
    text = QString::fromUtf8(file.readAll());
  else
    text = running_ ? "The log is written when this controller's job ends.\n" + path
                    : "The log cannot be read: " + path + "\n" + file.errorString();
  auto* dialog = new QDialog(this);
  // The dialog deletes itself on close, so the returned pointer is valid only until then.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName("FleetLog");
  dialog->setWindowTitle(table_->topLevelItem(row)->text(kName) + " - log");
  auto* layout = new QVBoxLayout(dialog);
  auto* view = new QPlainTextEdit(text, dialog);
  view->setObjectName("FleetLogText");
  view->setReadOnly(true);
  view->setLineWrapMode(QPlainTextEdit::NoWrap);
  view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(view);
  dialog->resize(760, 480);
  dialog->show();
  return dialog;
}

}  // namespace corvane
