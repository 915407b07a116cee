// TSelectFileForm: picks one file out of several candidates of one kind. The first line is selected
// at the start; a double click closes the dialog as Done does.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <optional>

namespace corvane {

class TSelectFileForm : public QDialog {
  Q_OBJECT

 public:
  TSelectFileForm(const QString& title, const QStringList& files, QWidget* owner = nullptr);

  // The selected line, however the dialog closed.
  std::optional<int> SelectedIndex() const;
  QListWidget* FileList() const { return list_; }
  QPushButton* DoneButton() const { return done_; }

 private:
  QListWidget* list_;
  QPushButton* done_;
};

}  // namespace corvane
