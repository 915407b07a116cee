#include "app/desktop/ProjectListWidget.h"

#include <QMimeData>

#include "app/desktop/DeviceTile.h"

namespace corvane {

ProjectListWidget::ProjectListWidget(QWidget* parent) : QListWidget(parent) {
  setViewMode(QListView::IconMode);
  setIconSize(QSize(64, 64));
  setGridSize(QSize(120, 110));
  setWordWrap(true);
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSortingEnabled(true);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
}

QStringList ProjectListWidget::mimeTypes() const {
  return {kProjectMimeType};
}

QMimeData* ProjectListWidget::mimeData(const QList<QListWidgetItem*>& items) const {
  auto* data = new QMimeData;
  QStringList paths;
  for (const QListWidgetItem* item : items) paths << item->data(kFullPathRole).toString();
  data->setData(kProjectMimeType, paths.join('\n').toUtf8());
  return data;
}

}  // namespace corvane
