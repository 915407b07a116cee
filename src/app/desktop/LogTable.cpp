#include "app/desktop/LogTable.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollBar>

namespace corvane {
namespace {

constexpr int kLineRole = Qt::UserRole;

}  // namespace

LogLineParts SplitLogLine(const QString& line) {
  // "(Thread ID 00042) 2026-12-17 06:50:12 >> MESSAGE": the thread matters to the log file only.
  static const QRegularExpression prefix(QStringLiteral(R"(^\(Thread ID \d+\) (.*?) >> )"));
  const QRegularExpressionMatch match = prefix.match(line);
  if (!match.hasMatch()) return {QString(), QString(), line};
  const QString dateTime = match.captured(1);
  // The clock time is the date-time's last word; the date stays in the tip.
  const qsizetype space = dateTime.lastIndexOf(QLatin1Char(' '));
  return {space < 0 ? dateTime : dateTime.mid(space + 1), dateTime, line.mid(match.capturedLength())};
}

TLogTable::TLogTable(QWidget* parent) : QTreeWidget(parent) {
  setObjectName("LogTable");
  setColumnCount(2);
  setHeaderLabels({"Time", "Message"});
  setRootIsDecorated(false);
  setUniformRowHeights(true);  // a log of 100,000 transfers stays quick to show and scroll
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setTextElideMode(Qt::ElideMiddle);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFont(QFont("Monospace", 9));
  header()->setStretchLastSection(true);
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
}

void TLogTable::SetLine(int index, const QString& line) {
  if (index < 0) return;
  const bool following = verticalScrollBar()->value() == verticalScrollBar()->maximum();
  while (topLevelItemCount() <= index) addTopLevelItem(new QTreeWidgetItem);
  QTreeWidgetItem* item = topLevelItem(index);
  const LogLineParts parts = SplitLogLine(line);
  item->setText(0, parts.time);
  item->setToolTip(0, parts.dateTime);
  item->setText(1, parts.message);
  item->setToolTip(1, parts.message);
  item->setData(0, kLineRole, line);
  // The view follows the log unless the user scrolled up to read.
  if (following) scrollToBottom();
}

void TLogTable::ClearLines() {
  clear();
}

QStringList TLogTable::Lines() const {
  QStringList lines;
  lines.reserve(topLevelItemCount());
  for (int row = 0; row < topLevelItemCount(); ++row)
    lines << topLevelItem(row)->data(0, kLineRole).toString();
  return lines;
}

QString TLogTable::MessageAt(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item ? item->text(1) : QString();
}

void TLogTable::CopyLines() const {
  QStringList lines;
  for (int row = 0; row < topLevelItemCount(); ++row) {
    const QTreeWidgetItem* item = topLevelItem(row);
    if (item->isSelected()) lines << item->data(0, kLineRole).toString();
  }
  if (lines.isEmpty()) lines = Lines();
  QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

bool TLogTable::SaveLines(const QString& path, QString& error) const {
  // Written beside and renamed over, so that a failed save never leaves half a log under the name.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
    error = file.errorString();
    return false;
  }
  const QByteArray text = (Lines().join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
  if (file.write(text) != text.size() || !file.commit()) {
    error = file.errorString();
    return false;
  }
  return true;
}

void TLogTable::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    CopyLines();
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

}  // namespace corvane
