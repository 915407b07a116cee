// The project list view: one row per project with its details (name, kind, program, date, size),
// several rows selectable, the name editable in place, sorted by any column, and rows dragged as
// projects (onto a device tile to load them).
#pragma once

#include <QTreeWidget>

namespace corvane {

// The entry's full path is kept in this role of each item's first column.
inline constexpr int kFullPathRole = Qt::UserRole + 1;
// What a column sorts by when its text does not (the date's seconds, the size's bytes).
inline constexpr int kSortRole = Qt::UserRole + 2;

enum ProjectColumn { kNameColumn, kKindColumn, kProgramColumn, kDateColumn, kSizeColumn, kProjectColumns };

// A row that sorts its date and size columns by value.
class ProjectItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem& other) const override;
};

class ProjectListWidget : public QTreeWidget {
  Q_OBJECT

 public:
  explicit ProjectListWidget(QWidget* parent = nullptr);

 protected:
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
  // Only the name is edited in place: it renames the file.
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
};

}  // namespace corvane
