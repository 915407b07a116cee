// The History page beside the projects: the job records of JOBS.JSONL (console jobs, fleet runs and
// the window's own commands), newest first, filtered by controller and by outcome. A double-click
// opens the record's log lines and, for a backup, offers the archive's folder.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <functional>
#include <future>
#include <string>

#include "app/desktop/GuiPrompts.h"
#include "jobs/JobHistory.h"

namespace corvane {

enum HistoryColumn {
  kTimeColumn,
  kControllerColumn,
  kHistoryProgramColumn,
  kStepsColumn,
  kOutcomeColumn,
  kChangeColumn,
  kArchiveColumn,
  kHistoryColumns
};

// The entry's line in JOBS.JSONL is kept in this role of each row's first column.
inline constexpr int kRecordLineRole = Qt::UserRole + 1;

class HistoryPage : public QWidget {
  Q_OBJECT

 public:
  using UrlOpener = std::function<bool(const QUrl&)>;
  HistoryPage(std::string dataFolder, GuiPrompts& prompts, UrlOpener openUrl, QWidget* parent = nullptr);

  // Reads JOBS.JSONL again, keeping the filters. The file grows with every job, so it is read off the
  // window thread and the table fills when the reading ends; a refresh asked for meanwhile follows it.
  void Refresh();
  bool Reading() const { return pending_.valid(); }
  // The record's log dialog (GUI thread; modal through the prompts' loop).
  void OpenRecord(QTreeWidgetItem* row);

  // For tests and pictures.
  QTreeWidget* Table() const { return table_; }
  QComboBox* ControllerFilter() const { return controllers_; }
  QComboBox* OutcomeFilter() const { return outcomes_; }
  QLabel* Note() const { return note_; }
  // The rows the filters leave visible, top to bottom.
  QList<QTreeWidgetItem*> VisibleRows() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CheckReading();
  void Show(const JobHistory& history);
  void ApplyFilters();
  static void Refill(QComboBox* box, const QString& all, QStringList values);

  std::string dataFolder_;
  GuiPrompts& prompts_;
  UrlOpener openUrl_;
  QComboBox* controllers_;
  QComboBox* outcomes_;
  QTreeWidget* table_;
  QLabel* note_;
  std::future<JobHistory> pending_;
  bool again_ = false;
  QTimer poll_;
};

}  // namespace corvane
