/*
 * Shows the job records file as a table. Refresh reads the file on a std::async task, and a 30 ms
 * timer polls that future. Once the reading is done, Show fills the rows, rebuilds both filter
 * boxes and sets the note. ApplyFilters hides the rows whose controller or outcome text differs
 * from the boxes' choices; it runs after every fill and after every change of either box. Each row
 * keeps its record's line number, and OpenRecord reads that single record from the file again to
 * build the modal log dialog.
 */
#include "app/desktop/HistoryPage.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>
#include <exception>
#include <nlohmann/json.hpp>

#include "app/desktop/GuardedHandler.h"
#include "app/desktop/QtText.h"
#include "jobs/JobHistory.h"
#include "jobs/JobOutcome.h"
#include "jobs/JobRecord.h"

namespace corvane {
namespace {

// Parses the stored text as ISO 8601 and shows it in the user's locale and time zone, short
// format; text that does not parse is shown unchanged, so a malformed time still appears instead
// of a blank cell.
QString LocalTime(const std::string& utc) {
  const QDateTime time = QDateTime::fromString(Text(utc), Qt::ISODate);
  return time.isValid() ? QLocale().toString(time.toLocalTime(), QLocale::ShortFormat) : Text(utc);
}

// By the outcome the record's name stands for; a name this build does not know is a failure's.
QColor OutcomeColour(const std::string& name) {
  // Canceled and NothingRequested share one colour; every other outcome, Failed included, falls to
  // the default.
  switch (JobOutcomeNamed(name).value_or(JobOutcome::Failed)) {
    case JobOutcome::Succeeded:
      return QColor(0xC8, 0xE6, 0xC9);
    case JobOutcome::Differs:
      return QColor(0xFF, 0xE0, 0x82);
    case JobOutcome::Canceled:
    case JobOutcome::NothingRequested:
      return QColor(0xE0, 0xE0, 0xE0);
    default:
      return QColor(0xFF, 0xAB, 0xAB);
  }
}

}  // namespace

HistoryPage::HistoryPage(std::string dataFolder, GuiPrompts& prompts, UrlOpener openUrl, QWidget* parent)
    : QWidget(parent), dataFolder_(std::move(dataFolder)), prompts_(prompts), openUrl_(std::move(openUrl)) {
  setObjectName("HistoryPage");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* filters = new QHBoxLayout;
  controllers_ = new QComboBox(this);
  controllers_->setObjectName("HistoryControllerFilter");
  controllers_->setToolTip("Show the jobs of one controller");
  controllers_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  outcomes_ = new QComboBox(this);
  outcomes_->setObjectName("HistoryOutcomeFilter");
  outcomes_->setToolTip("Show the jobs that ended so");
  outcomes_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  filters->addWidget(new QLabel("Controller:", this));
  filters->addWidget(controllers_);
  filters->addSpacing(8);
  filters->addWidget(new QLabel("Outcome:", this));
  filters->addWidget(outcomes_);
  filters->addStretch();
  layout->addLayout(filters);
  table_ = new QTreeWidget(this);
  table_->setObjectName("HistoryTable");
  table_->setRootIsDecorated(false);
  table_->setUniformRowHeights(true);
  table_->setColumnCount(kHistoryColumns);
  table_->setHeaderLabels({"Time", "Controller", "Program", "Steps", "Outcome", "Change", "Archive"});
  table_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->setToolTip("Double-click a job to read its log");
  layout->addWidget(table_, 1);
  note_ = new QLabel(this);
  note_->setWordWrap(true);
  layout->addWidget(note_);
  // A change of either box only re-runs the hiding of rows; the file is not read again.
  connect(controllers_, &QComboBox::currentIndexChanged, this, [this] { ApplyFilters(); });
  connect(outcomes_, &QComboBox::currentIndexChanged, this, [this] { ApplyFilters(); });
  // The handler is wrapped by Guarded and called at once; OpenRecord itself returns on a null row.
  connect(table_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* row) { Guarded(this, [this, row] { OpenRecord(row); })(); });
  // While a read is pending, CheckReading looks every 30 ms whether the future is ready; Refresh
  // starts the timer and CheckReading stops it.
  poll_.setInterval(30);
  connect(&poll_, &QTimer::timeout, this, [this] { CheckReading(); });
}

// The file is read again each time the page becomes visible, so jobs recorded while another page
// was shown appear.
void HistoryPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Refresh();
}

// Only a real choice (index above 0, past the "All" item) is remembered, and it is found again by
// its text after the rebuild; findText's -1 for a value no longer listed falls back to "All".
// Example: with "Failed" chosen and no failed job left, the box returns to "All outcomes". The
// signal blocker keeps clear and addItems from firing ApplyFilters on each change.
void HistoryPage::Refill(QComboBox* box, const QString& all, QStringList values) {
  const QString chosen = box->currentIndex() > 0 ? box->currentText() : QString();
  values.removeDuplicates();
  values.sort(Qt::CaseInsensitive);
  const QSignalBlocker quiet(box);
  box->clear();
  box->addItem(all);
  box->addItems(values);
  const int again = chosen.isEmpty() ? 0 : box->findText(chosen);
  box->setCurrentIndex(again < 0 ? 0 : again);
}

void HistoryPage::Refresh() {
  // A read already running is not started twice: again_ asks CheckReading for one more read when
  // this one ends, so several refreshes in the meantime collapse into one.
  if (pending_.valid()) {
    again_ = true;
    return;
  }
  const std::string path = dataFolder_ + kJobRecordFile;
  // The task gets only a copy of the path and touches no widget; an exception becomes a JobHistory
  // holding just the error text, which Show puts in the note.
  pending_ = std::async(std::launch::async, [path] {
    try {
      return ReadJobHistory(path);
    } catch (const std::exception& error) {
      JobHistory failed;
      failed.error = "The job records in " + path + " could not be read: " + error.what();
      return failed;
    }
  });
  // The reading note appears only over an empty table; a refresh over rows already shown keeps
  // them until the new history arrives.
  if (table_->topLevelItemCount() == 0) {
    note_->setText("Reading the job records...");
    note_->show();
  }
  poll_.start();
}

void HistoryPage::CheckReading() {
  // A zero wait only looks at the future's state and never blocks the GUI thread; an invalid
  // future means no read is pending.
  if (!pending_.valid() || pending_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  poll_.stop();
  // get leaves pending_ invalid, which Refresh needs in order to start the next read; calling
  // Refresh before get would only set again_ once more.
  Show(pending_.get());
  if (again_) {
    again_ = false;
    Refresh();
  }
}

void HistoryPage::Show(const JobHistory& history) {
  const std::string path = dataFolder_ + kJobRecordFile;
  // clear deletes every row, so item pointers taken earlier, such as those from VisibleRows, are
  // invalid after a refresh.
  table_->clear();
  QStringList controllers, outcomes;
  for (const JobHistoryEntry& entry : history.entries) {
    auto* row = new QTreeWidgetItem(table_);
    row->setText(kTimeColumn, LocalTime(entry.started));
    row->setToolTip(kTimeColumn, Text(entry.started) + " (" + Text(entry.origin) + ")");
    // The record's line number goes into a data role, so that OpenRecord can read this one record
    // back from the file.
    row->setData(kTimeColumn, kRecordLineRole, entry.line);
    row->setText(kControllerColumn, Text(entry.controller));
    row->setText(kHistoryProgramColumn, Text(entry.program));
    row->setText(kStepsColumn, Text(entry.steps));
    row->setText(kOutcomeColumn, Text(entry.outcome));
    row->setBackground(kOutcomeColumn, OutcomeColour(entry.outcome));
    // The text colour is fixed because the background is fixed, so the outcome stays readable
    // whatever palette the style uses.
    row->setForeground(kOutcomeColumn, QColor(Qt::black));
    row->setText(kChangeColumn, Text(entry.changes));
    row->setToolTip(kChangeColumn, "What the backup changed in the history: program, card files, data");
    // The cell shows only the archive's file name while the tip holds the full path; OpenRecord
    // reads the path back from the tip, so an empty path means no archive button.
    row->setText(kArchiveColumn, QFileInfo(Text(entry.archive)).fileName());
    row->setToolTip(kArchiveColumn, Text(entry.archive));
    // Empty values stay out of the filter lists; Refill removes the duplicates.
    if (!entry.controller.empty()) controllers << Text(entry.controller);
    if (!entry.outcome.empty()) outcomes << Text(entry.outcome);
  }
  Refill(controllers_, "All controllers", controllers);
  Refill(outcomes_, "All outcomes", outcomes);
  QStringList notes;
  if (history.entries.empty() && history.error.empty()) notes << "No job has been recorded yet.";
  // Example: 500 entries shown and leftOut 20 give "The newest 500 jobs are shown; 20 older ones
  // are not."
  if (history.leftOut > 0)
    notes << QString("The newest %1 jobs are shown; %2 older ones are not.")
                 .arg(history.entries.size())
                 .arg(history.leftOut);
  if (history.skipped > 0)
    notes << QString("%1 line(s) of %2 are no job record and were skipped.")
                 .arg(history.skipped)
                 .arg(Text(path));
  if (!history.error.empty()) notes << Text(history.error);
  note_->setText(notes.join("\n"));
  note_->setVisible(!notes.isEmpty());
  // The rows were rebuilt unhidden, so the kept filter choices must be applied again.
  ApplyFilters();
}

void HistoryPage::ApplyFilters() {
  const QString controller = controllers_->currentIndex() > 0 ? controllers_->currentText() : QString();
  const QString outcome = outcomes_->currentIndex() > 0 ? outcomes_->currentText() : QString();
  for (int i = 0; i < table_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = table_->topLevelItem(i);
    // An empty filter text (the "All" item) matches every row; a row stays visible only when it
    // matches both boxes by exact text.
    row->setHidden((!controller.isEmpty() && row->text(kControllerColumn) != controller) ||
                   (!outcome.isEmpty() && row->text(kOutcomeColumn) != outcome));
  }
}

QList<QTreeWidgetItem*> HistoryPage::VisibleRows() const {
  QList<QTreeWidgetItem*> rows;
  for (int i = 0; i < table_->topLevelItemCount(); ++i)
    if (!table_->topLevelItem(i)->isHidden()) rows << table_->topLevelItem(i);
  return rows;
}

void HistoryPage::OpenRecord(QTreeWidgetItem* row) {
  if (row == nullptr) return;
  const std::string path = dataFolder_ + kJobRecordFile;
  // The record is taken from the file by the row's line number, not from the row's texts, so the
  // dialog shows the whole record.
  const auto record = ReadJobRecord(path, row->data(kTimeColumn, kRecordLineRole).toInt());
  // The file may have changed since the table was filled; the user is told, and the table is read
  // again so that its line numbers match the file.
  if (!record) {
    prompts_.ShowMessage("The job's record is no longer in " + path + ".", "History", PromptIcon::Warning);
    Refresh();
    return;
  }
  std::string note;
  // RecordLog returns the record's log lines and sets note, the text shown above the log.
  const std::vector<std::string> lines = RecordLog(*record, note);
  QStringList text;
  for (const std::string& line : lines) text << Text(line);
  // Steps are appended only when the record holds an array named steps. Each object element gives
  // "  name: outcome", with " - message" added only for a non-empty message; elements that are not
  // objects are skipped.
  if (record->contains("steps") && (*record)["steps"].is_array()) {
    text << ""
         << "Steps:";
    for (const auto& step : (*record)["steps"])
      if (step.is_object())
        text << "  " + Text(step.value("step", "")) + ": " + Text(step.value("outcome", "")) +
                    (step.value("message", "").empty() ? "" : " - " + Text(step.value("message", "")));
  }

  // The dialog lives on the stack; the layout, label, editor and buttons are its children and go
  // with it when OpenRecord returns.
  QDialog dialog(this);
  dialog.setObjectName("JobLogDialog");
  dialog.setWindowTitle("Job of " + row->text(kTimeColumn) + " - " + row->text(kControllerColumn));
  auto* layout = new QVBoxLayout(&dialog);
  auto* about = new QLabel(Text(note), &dialog);
  about->setWordWrap(true);
  layout->addWidget(about);
  auto* log = new QPlainTextEdit(&dialog);
  log->setObjectName("JobLog");
  log->setReadOnly(true);
  log->setLineWrapMode(QPlainTextEdit::NoWrap);
  log->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  log->setPlainText(text.join("\n"));
  layout->addWidget(log, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  const QString archive = row->toolTip(kArchiveColumn);
  if (!archive.isEmpty()) {
    QPushButton* open = buttons->addButton("Open archive folder", QDialogButtonBox::ActionRole);
    open->setObjectName("OpenArchiveFolderButton");
    open->setToolTip(archive);
    // The dialog is the connection's context, so the handler cannot run once the dialog is gone.
    // The folder is the archive path's directory; a folder that no longer exists, or an opener
    // that returns false, gives a warning instead.
    connect(open, &QPushButton::clicked, &dialog, [this, archive] {
      const QString folder = QFileInfo(archive).absolutePath();
      if (!QFileInfo(folder).isDir() || !openUrl_(QUrl::fromLocalFile(folder)))
        prompts_.ShowMessage("The folder " + folder.toStdString() + " could not be opened.", "History",
                             PromptIcon::Warning);
    });
  }
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.resize(900, 520);
  // Exec runs the modal loop through the prompts so the test hook sees this dialog as well;
  // OpenRecord returns only after the dialog closes.
  prompts_.Exec(dialog);
}

}  // namespace corvane
