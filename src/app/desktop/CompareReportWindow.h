// The report of a comparison as a table: one row per part with its status in colour, the sizes and
// times of both sides, the first differing byte and the programs' names and versions; the verdict
// above it. "Save report..." writes the JSON the console's comparison writes.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <string>

#include "app/desktop/GuiPrompts.h"
#include "operations/ContentComparison.h"

namespace corvane {

enum CompareColumn {
  kPartColumn,
  kStatusColumn,
  kFirstSizeColumn,
  kSecondSizeColumn,
  kFirstTimeColumn,
  kSecondTimeColumn,
  kDifferenceColumn,
  kFirstProgramColumn,
  kSecondProgramColumn,
  kCompareColumns
};

class CompareReportWindow : public QDialog {
  Q_OBJECT

 public:
  CompareReportWindow(GuiPrompts& prompts, QWidget* parent);

  // Fills the window with `report`; `twoProjects` names the sides A and B instead of project and
  // controller.
  // `notes` are warnings about a side that was still compared.
  void SetReport(const ComparisonReport& report, bool twoProjects, const QStringList& notes = {});

  // For tests and pictures.
  QTreeWidget* Table() const { return table_; }
  QString Verdict() const { return verdict_->text(); }
  QPushButton* SaveButton() const { return save_; }
  // The row of a part by its text in the first column ("program", "//LOG/A.TXT").
  QTreeWidgetItem* Row(const QString& part) const;

  void SaveReport();

 private:
  GuiPrompts& prompts_;
  QLabel* verdict_;
  QLabel* sides_;
  QTreeWidget* table_;
  QPushButton* save_;
  std::string json_;
};

}  // namespace corvane
