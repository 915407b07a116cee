// TLogTable: the progress window's Details log as a table of time and message. The message column
// shows the end of a long line (" Ok" after a transfer) by eliding its middle; the full line, as
// LOGFILE.TXT keeps it, is the row's tip and what Copy and Save write.
#pragma once

#include <QString>
#include <QStringList>
#include <QTreeWidget>

namespace corvane {

// A log line's parts for the table: its clock time (empty when the line has no time prefix), its
// date and time as written, and its message without the thread prefix.
struct LogLineParts {
  QString time;
  QString dateTime;
  QString message;
};
LogLineParts SplitLogLine(const QString& line);

class TLogTable : public QTreeWidget {
  Q_OBJECT

 public:
  explicit TLogTable(QWidget* parent = nullptr);

  // Sets row `index` to `line`; rows missing before it are added empty, so indexes stay aligned.
  void SetLine(int index, const QString& line);
  void ClearLines();
  // The full lines, in order.
  QStringList Lines() const;
  QString MessageAt(int row) const;

  // The selected rows' full lines, or every line when nothing is selected, to the clipboard.
  void CopyLines() const;
  // Writes every full line to `path`; false (and `error` says why) when it could not.
  bool SaveLines(const QString& path, QString& error) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace corvane
