// FleetWindow: one fleet run started in the main window, a row per controller (name, address, state,
// a progress bar, the result). While the run goes on it reads the run's board a few times a second;
// Cancel stops the controllers that run and starts no other. At the end it shows the summary and
// the run's folder (results.jsonl, summary.csv) with a button that opens it. Double-clicking a row
// shows that controller's log.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

#include "jobs/FleetBoard.h"

namespace corvane {

class FleetWindow : public QDialog {
  Q_OBJECT

 public:
  explicit FleetWindow(QWidget* parent);

  // What the window reads while the run goes on (any thread may change what they read).
  struct Source {
    std::function<std::vector<FleetRow>()> rows;
    std::function<std::vector<std::string>()> messages;  // problems to show (a record not written)
    std::function<void()> cancel;
    std::function<std::string()> stage;  // the batch that runs and the failure budget; empty: none
  };
  // `logPaths`: each row's log file, written when its controller ends.
  void Start(const QString& title, const QString& runFolder, const std::vector<FleetRow>& rows,
             std::vector<std::string> logPaths, Source source);
  // The rows as they are (also what each reading of the board ends in).
  void ShowRows(const std::vector<FleetRow>& rows);
  // The run ended: the last rows, the summary text and the run's exit status.
  void Finish(const QString& summary, int exitCode);

  bool Running() const { return running_; }
  QTreeWidget* Table() const { return table_; }
  QPushButton* CancelButton() const { return cancelButton_; }
  QPushButton* OpenFolderButton() const { return openFolderButton_; }
  QString SummaryText() const { return summary_->toPlainText(); }
  QString Headline() const { return headline_->text(); }
  // The log of a row as the window shows it, opened in a window of its own.
  QDialog* OpenLog(int row);

  enum Column { kName, kAddress, kState, kProgress, kResult, kColumns };

  // Escape: refused like closing while the run goes on.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void RefuseClose();
  void Poll();
  void CancelClicked();

  QLabel* headline_;
  QTreeWidget* table_;
  QPlainTextEdit* summary_;
  QLabel* folderLabel_;
  QPushButton* openFolderButton_;
  QPushButton* cancelButton_;
  QPushButton* closeButton_;
  QTimer poll_;
  Source source_;
  QString runFolder_;
  QString title_;
  QString stage_;
  std::vector<std::string> logPaths_;
  bool running_ = false;
};

}  // namespace corvane
