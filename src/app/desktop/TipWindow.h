// The tip window of the tile icons: the tip's title in bold, its text, and its 64-pixel picture.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPoint>
#include <string>

namespace corvane {

class TipWindow : public QFrame {
  Q_OBJECT

 public:
  // The one tip window of the application.
  static TipWindow& Instance();
  void ShowTip(const std::string& tip, const QPoint& globalPosition);
  QString Title() const { return title_->text(); }
  QString Text() const { return text_->text(); }

 private:
  TipWindow();
  QLabel* picture_;
  QLabel* title_;
  QLabel* text_;
};

}  // namespace corvane
