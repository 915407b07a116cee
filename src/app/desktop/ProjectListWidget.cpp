/*
 * Sets up the project tree as a flat, multi-select list sorted by name at first, whose rows can
 * only be dragged out, never dropped in. A drag carries the rows' full paths, and an edit started
 * in any column edits the name cell.
 */
#include "app/desktop/ProjectListWidget.h"

#include <QHeaderView>
#include <QMimeData>

#include "app/desktop/DeviceTile.h"

namespace corvane {

// Sorts by the kSortRole values when both rows have one; otherwise it compares the text without
// regard to case. Sizes shown as "900 bytes" and "1.2 KB" compare as 900 < 1200, where their text
// alone would not sort by size. An item that is not in a tree sorts by name.
bool ProjectItem::operator<(const QTreeWidgetItem& other) const {
  const int column = treeWidget() ? treeWidget()->sortColumn() : kNameColumn;
  const QVariant mine = data(column, kSortRole), theirs = other.data(column, kSortRole);
  if (mine.isValid() && theirs.isValid()) return mine.toLongLong() < theirs.toLongLong();
  return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
}

ProjectListWidget::ProjectListWidget(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(kProjectColumns);
  setHeaderLabels({"Name", "Kind", "Program", "Date", "Size"});
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setIconSize(QSize(24, 24));
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSortingEnabled(true);
  sortByColumn(kNameColumn, Qt::AscendingOrder);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setContextMenuPolicy(Qt::CustomContextMenu);
  // The name is never cut: the whole time stamp of a backup's name shows.
  header()->setSectionResizeMode(kNameColumn, QHeaderView::ResizeToContents);
  // Without this the size column, being last, would stretch to fill the width instead of fitting
  // its content.
  header()->setStretchLastSection(false);
  for (const int column : {kKindColumn, kProgramColumn, kDateColumn, kSizeColumn})
    header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

QStringList ProjectListWidget::mimeTypes() const {
  return {kProjectMimeType};
}

// The payload is every dragged row's full path, one per line, in UTF-8 under kProjectMimeType. Qt
// takes the returned object for the drag.
QMimeData* ProjectListWidget::mimeData(const QList<QTreeWidgetItem*>& items) const {
  auto* data = new QMimeData;
  QStringList paths;
  for (const QTreeWidgetItem* item : items) paths << item->data(kNameColumn, kFullPathRole).toString();
  data->setData(kProjectMimeType, paths.join('\n').toUtf8());
  return data;
}

bool ProjectListWidget::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // Double-clicking any cell of a row opens the editor on that row's name cell.
  if (index.column() != kNameColumn)
    return QTreeWidget::edit(index.siblingAtColumn(kNameColumn), trigger, event);
  return QTreeWidget::edit(index, trigger, event);
}

}  // namespace corvane
