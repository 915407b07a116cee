/*
 * Keeps one tip window, created on first use, that shows a split tip as a bold title and text with
 * an optional picture at the left. ShowTip fills it, sizes it to fit and shows it below and to the
 * right of the given screen point.
 */
#include "app/desktop/TipWindow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/desktop/Pictures.h"
#include "app/desktop/TileTips.h"

namespace corvane {

TipWindow& TipWindow::Instance() {
  // The window is created with new and has no parent, so it lasts for the whole process.
  static TipWindow* window = new TipWindow;
  return *window;
}

TipWindow::TipWindow() : QFrame(nullptr, Qt::ToolTip) {
  setFrameShape(QFrame::Box);
  setStyleSheet("TipWindow { background: #FFFFF0; border: 1px solid #8A8A8A; }");
  picture_ = new QLabel(this);
  title_ = new QLabel(this);
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  text_ = new QLabel(this);
  auto* texts = new QVBoxLayout;
  texts->addWidget(title_);
  texts->addWidget(text_);
  texts->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 8, 12, 8);
  layout->addWidget(picture_, 0, Qt::AlignTop);
  layout->addLayout(texts);
}

void TipWindow::ShowTip(const std::string& tip, const QPoint& globalPosition) {
  const TipParts parts = SplitTip(tip);
  // A tip with neither title nor text hides the window instead of showing an empty box.
  if (parts.title.empty() && parts.text.empty()) {
    hide();
    return;
  }
  title_->setText(QString::fromStdString(parts.title));
  text_->setText(QString::fromStdString(parts.text));
  const QPixmap picture = TipPicture(parts.picture);
  picture_->setPixmap(picture);
  // A null picture is hidden, so its empty label takes no room beside the text.
  picture_->setVisible(!picture.isNull());
  adjustSize();
  // The window is shifted 12 pixels right and 16 down from the given point.
  move(globalPosition + QPoint(12, 16));
  show();
}

}  // namespace corvane
