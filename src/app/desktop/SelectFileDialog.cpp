/*
 * Builds a modal picker with a wrapped title, one list line per given file in the given order, and
 * a Done button that is the default. Done and a double click both accept the dialog.
 */
#include "app/desktop/SelectFileDialog.h"

#include <QVBoxLayout>

#include "app/desktop/Pictures.h"

namespace corvane {

TSelectFileForm::TSelectFileForm(const QString& title, const QStringList& files, QWidget* owner)
    : QDialog(owner) {
  setWindowTitle("Select file");
  setObjectName("SelectFileForm");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* titleLabel = new QLabel(title, this);
  titleLabel->setMinimumHeight(32);
  titleLabel->setWordWrap(true);
  list_ = new QListWidget(this);
  list_->setIconSize(QSize(16, 16));
  for (const QString& file : files) new QListWidgetItem(QIcon(ProjectPicture(1)), file, list_);
  // An empty file list leaves nothing current or selected, so SelectedIndex then gives nullopt.
  if (list_->count() > 0) list_->setCurrentRow(0);
  done_ = new QPushButton("Done", this);
  done_->setDefault(true);
  done_->setMinimumHeight(33);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(titleLabel);
  layout->addWidget(list_, 1);
  layout->addWidget(done_);
  resize(279, 360);
  connect(done_, &QPushButton::clicked, this, &QDialog::accept);
  connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

// Uses the first selected item's row. The dialog's result is not consulted, so a closed or
// rejected dialog still reports whatever is selected.
std::optional<int> TSelectFileForm::SelectedIndex() const {
  const QList<QListWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) return std::nullopt;
  return list_->row(selected.front());
}

}  // namespace corvane
