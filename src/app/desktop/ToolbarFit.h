// Keeps the toolbar's buttons readable at any window width: where their captions under the icons
// no longer fit, the buttons drop to smaller icons alone, and their tips then name the command.
#pragma once

#include <QList>
#include <QObject>
#include <QSize>
#include <QToolButton>
#include <QWidget>
#include <vector>

namespace corvane {

class ToolbarFit : public QObject {
 public:
  // `bar` holds `buttons` in its layout, all added and at their full size; the fit follows `bar`.
  ToolbarFit(QWidget* bar, QList<QToolButton*> buttons);

  bool Compact() const { return compact_; }
  // How wide the bar must be for the captions under the icons.
  int FullWidth() const { return NeededWidth(false); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Apply(bool compact);
  int NeededWidth(bool compact) const;
  static QSize CompactSize(const QToolButton& button);

  QWidget* bar_;
  QList<QToolButton*> buttons_;
  std::vector<QSize> fullSizes_;
  bool compact_ = false;
};

}  // namespace corvane
