// The project list view: large icons, several items selectable, captions editable in place, sorted
// by caption, and items dragged as projects (onto a device tile to load them).
#pragma once

#include <QListWidget>

namespace corvane {

// The entry's full path is kept in this role of each item.
inline constexpr int kFullPathRole = Qt::UserRole + 1;

class ProjectListWidget : public QListWidget {
  Q_OBJECT

 public:
  explicit ProjectListWidget(QWidget* parent = nullptr);

 protected:
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
};

}  // namespace corvane
