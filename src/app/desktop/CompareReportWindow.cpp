/*
 * Shows a ComparisonReport in a dialog. SetReport renames the columns for two projects or for
 * project and controller, writes the verdict and both side labels, clears the table and fills one
 * row per part with colours from Look, keeps the report's JSON for SaveReport, and widens the
 * window to its columns. Save report writes that JSON to a file the user picks.
 */
#include "app/desktop/CompareReportWindow.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/desktop/GuardedHandler.h"
#include "app/desktop/QtText.h"
#include "operations/ComparisonRender.h"

namespace corvane {
namespace {

struct StatusLook {
  const char* text;     // as the table shows it
  const char* twoText;  // the same between two projects
  QColor background;
};

// Maps a part's status to its two wordings and a background colour; the second wording names the
// sides A and B.
StatusLook Look(PartStatus status) {
  switch (status) {
    case PartStatus::Same:
      return {"same", "same", QColor(0xC8, 0xE6, 0xC9)};
    case PartStatus::Differs:
      return {"differs", "differs", QColor(0xFF, 0xAB, 0xAB)};
    case PartStatus::OnlyInProject:
      return {"only in project", "only in A", QColor(0xFF, 0xE0, 0x82)};
    case PartStatus::OnlyOnController:
      return {"only on controller", "only in B", QColor(0xB3, 0xD4, 0xFF)};
  }
  // Reached only for a status value outside the four cases.
  return {"?", "?", QColor(Qt::white)};
}

// An absent side gives an empty cell; sizes use the locale's digit grouping, e.g. 12345 becomes
// "12,345 B" in an English locale.
QString Size(const PartSide& side) {
  return side.present ? QLocale().toString(static_cast<qulonglong>(side.size)) + " B" : QString();
}

QString Time(const PartSide& side) {
  // A time of 0 is treated as unknown and leaves the cell empty.
  if (!side.present || side.modified == 0) return {};
  return QLocale().toString(QDateTime::fromSecsSinceEpoch(side.modified), QLocale::ShortFormat);
}

QString Program(const PartSide& side) {
  if (!side.present) return {};
  // trimmed drops the space when the name or the version is empty.
  return (Text(side.programName) + " " + Text(side.programVersion)).trimmed();
}

}  // namespace

CompareReportWindow::CompareReportWindow(GuiPrompts& prompts, QWidget* parent)
    : QDialog(parent), prompts_(prompts) {
  setObjectName("CompareReportWindow");
  setWindowTitle("Comparison");
  auto* layout = new QVBoxLayout(this);
  verdict_ = new QLabel(this);
  verdict_->setObjectName("CompareVerdict");
  verdict_->setWordWrap(true);
  QFont big = verdict_->font();
  big.setBold(true);
  // The verdict is bold and 1.3 times the normal size.
  big.setPointSizeF(big.pointSizeF() * 1.3);
  verdict_->setFont(big);
  layout->addWidget(verdict_);
  sides_ = new QLabel(this);
  sides_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(sides_);
  table_ = new QTreeWidget(this);
  table_->setObjectName("CompareTable");
  table_->setRootIsDecorated(false);
  table_->setUniformRowHeights(true);
  table_->setColumnCount(kCompareColumns);
  table_->header()->setStretchLastSection(false);
  layout->addWidget(table_, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  save_ = buttons->addButton("Save report...", QDialogButtonBox::ActionRole);
  save_->setObjectName("SaveReportButton");
  save_->setToolTip("Save the report as JSON, as the console's comparison writes it");
  connect(save_, &QPushButton::clicked, this, Guarded(this, [this] { SaveReport(); }));
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(1100, 480);
}

void CompareReportWindow::SetReport(const ComparisonReport& report, bool twoProjects,
                                    const QStringList& notes) {
  const QString first = twoProjects ? "A" : "project", second = twoProjects ? "B" : "controller";
  setWindowTitle(twoProjects ? "Comparison of two projects" : "Comparison with the controller");
  const QString onSecond = (twoProjects ? "in " : "on ") + second;
  table_->setHeaderLabels({"Part", "Status", "Size in " + first, "Size " + onSecond, "Time in " + first,
                           "Time " + onSecond, "First differing byte", "Program in " + first,
                           "Program " + onSecond});
  // Default SideWords are used for a controller comparison.
  const SideWords words = twoProjects ? SideWords{"A", "B"} : SideWords{};
  const bool differs = report.Differs();
  verdict_->setText(Text(VerdictLine(report, words)));
  // Red for a difference, green when the sides agree.
  verdict_->setStyleSheet(differs ? "color: #B00020;" : "color: #1B5E20;");
  sides_->setText((twoProjects ? "A: " : "Project: ") + Text(report.projectLabel) + "\n" +
                  (twoProjects ? "B: " : "Controller: ") + Text(report.controllerLabel) +
                  (report.dataCompared
                       ? QString()
                       : "\nRegisters and databox are shown but do not count in the verdict.") +
                  (notes.isEmpty() ? QString() : "\nWarning: " + notes.join("\nWarning: ")));
  // Rows of a previous report are removed before the new ones are added.
  table_->clear();
  for (const ComparedPart& part : report.parts) {
    auto* row = new QTreeWidgetItem(table_);
    const StatusLook look = Look(part.status);
    // A part that does not count in the verdict, such as registers when data is not compared,
    // keeps its status but is marked and greyed.
    const bool counts = report.CountsInVerdict(part);
    // Card files show their own name, other parts their kind's name; Row finds a row by this text.
    row->setText(kPartColumn, part.kind == PartKind::CardFile ? Text(part.name) : PartKindName(part.kind));
    row->setText(kStatusColumn,
                 QString(twoProjects ? look.twoText : look.text) + (counts ? "" : " (not counted)"));
    row->setBackground(kStatusColumn, counts ? look.background : QColor(0xE0, 0xE0, 0xE0));
    row->setForeground(kStatusColumn, QColor(Qt::black));
    row->setText(kFirstSizeColumn, Size(part.project));
    row->setText(kSecondSizeColumn, Size(part.controller));
    for (const int column : {kFirstSizeColumn, kSecondSizeColumn, kDifferenceColumn})
      row->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    row->setText(kFirstTimeColumn, Time(part.project));
    row->setText(kSecondTimeColumn, Time(part.controller));
    // The cell stays empty when no differing byte is known.
    if (part.firstDifference)
      row->setText(kDifferenceColumn, QLocale().toString(static_cast<qulonglong>(*part.firstDifference)));
    row->setText(kFirstProgramColumn, Program(part.project));
    row->setText(kSecondProgramColumn, Program(part.controller));
    // The tooltip shows the project side's file, or the controller side's when the project has
    // none.
    row->setToolTip(kPartColumn, Text(part.project.file.empty() ? part.controller.file : part.project.file));
  }
  // The JSON is built now, so Save writes exactly the report on display.
  json_ = ComparisonJson(report);
  // Every column shows whole when the screen allows it.
  int width = 0;
  for (int column = 0; column < kCompareColumns; ++column) {
    table_->resizeColumnToContents(column);
    width += table_->header()->sectionSize(column);
  }
  // Frame, a vertical scroll bar and 40 pixels of margin are added to the columns' total.
  width += table_->frameWidth() * 2 + table_->verticalScrollBar()->sizeHint().width() + 40;
  const QScreen* where = screen();
  // Without a screen the window takes just what the columns need.
  const int room = where ? where->availableGeometry().width() - 40 : width;
  // Clamped between 600 and the room, e.g. columns needing 1500 on a 1280-wide screen give 1240;
  // 500 gives 600. The max keeps the upper bound from falling below 600.
  resize(std::clamp(width, 600, std::max(600, room)), height());
}

QTreeWidgetItem* CompareReportWindow::Row(const QString& part) const {
  // The first row whose first column matches exactly, or null.
  const auto found = table_->findItems(part, Qt::MatchExactly, kPartColumn);
  return found.isEmpty() ? nullptr : found.front();
}

void CompareReportWindow::SaveReport() {
  QFileDialog dialog(this, "Save report", QString(), "JSON report (*.json)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("json");
  dialog.selectFile("comparison.json");
  // Cancelling, or no file chosen, saves nothing.
  if (prompts_.Exec(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().front();
  QFile file(path);
  const QByteArray bytes = QByteArray::fromStdString(json_);
  // A failed open, a short write or a failed flush each end in the same error message with the
  // file's error text.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
      !file.flush()) {
    prompts_.ShowMessage(
        "The report could not be saved to " + path.toStdString() + ": " + file.errorString().toStdString(),
        "Error", PromptIcon::Error);
  }
}

}  // namespace corvane
