// TConvDlg: what becomes of a freshly converted archive. It has no close box; Escape counts as
// "Do nothing".
#pragma once

#include <QDialog>
#include <QPushButton>

#include "projects/ConvertCommand.h"

namespace corvane {

class TConvDlg : public QDialog {
  Q_OBJECT

 public:
  TConvDlg(const QString& headline, const QString& question, QWidget* owner = nullptr);

  ConversionChoice Choice() const { return choice_; }
  QPushButton* ReplaceButton() const { return replace_; }
  QPushButton* AddButton() const { return add_; }
  QPushButton* NothingButton() const { return nothing_; }

 private:
  ConversionChoice choice_ = ConversionChoice::DoNothing;
  QPushButton* replace_;
  QPushButton* add_;
  QPushButton* nothing_;
};

}  // namespace corvane
