#include "app/desktop/ToolbarFit.h"

#include <QEvent>
#include <QHelpEvent>
#include <QLayout>
#include <QToolTip>

namespace corvane {
namespace {

constexpr int kCompactIcon = 40;
constexpr int kCompactSide = 52;
constexpr int kMenuArrow = 14;  // room for the drop-down arrow of a button with a menu

}  // namespace

ToolbarFit::ToolbarFit(QWidget* bar, QList<QToolButton*> buttons)
    : QObject(bar), bar_(bar), buttons_(std::move(buttons)) {
  for (QToolButton* button : buttons_) {
    fullSizes_.push_back(button->minimumSize());
    button->installEventFilter(this);
  }
  // The bar may be narrower than its captions need: it then shows icons alone, so it only holds
  // the window as wide as those.
  bar_->setMinimumWidth(NeededWidth(true));
  bar_->installEventFilter(this);
}

int ToolbarFit::NeededWidth(bool compact) const {
  // What the layout needs now, with each button's width swapped for the one it has in `compact`.
  int width = bar_->layout()->minimumSize().width();
  for (std::size_t i = 0; i < fullSizes_.size(); ++i) {
    const QToolButton* button = buttons_[static_cast<qsizetype>(i)];
    width += (compact ? CompactSize(*button).width() : fullSizes_[i].width()) - button->minimumWidth();
  }
  return width;
}

QSize ToolbarFit::CompactSize(const QToolButton& button) {
  return QSize(kCompactSide + (button.menu() ? kMenuArrow : 0), kCompactSide);
}

bool ToolbarFit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == bar_ && event->type() == QEvent::Resize) {
    const bool compact = bar_->width() < NeededWidth(false);
    if (compact != compact_) Apply(compact);
  } else if (compact_ && event->type() == QEvent::ToolTip) {
    // The caption is gone from under the icon, so the tip says which command it is.
    if (auto* button = qobject_cast<QToolButton*>(watched)) {
      const auto* help = static_cast<QHelpEvent*>(event);
      QToolTip::showText(help->globalPos(), button->text() + ": " + button->statusTip(), button);
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void ToolbarFit::Apply(bool compact) {
  compact_ = compact;
  for (int i = 0; i < buttons_.size(); ++i) {
    QToolButton* button = buttons_[i];
    if (compact) {
      button->setToolButtonStyle(Qt::ToolButtonIconOnly);
      button->setIconSize(QSize(kCompactIcon, kCompactIcon));
      button->setFixedSize(CompactSize(*button));
    } else {
      button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
      button->setIconSize(QSize(64, 64));
      button->setFixedSize(fullSizes_[static_cast<std::size_t>(i)]);
    }
  }
}

}  // namespace corvane
