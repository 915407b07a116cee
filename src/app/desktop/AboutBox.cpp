/*
 * Builds the frameless About dialog and the draw-and-fade behaviour that goes with it. The
 * constructor places fixed-size, right-aligned labels from the build information, substituting
 * question-mark placeholders for missing texts. When a URL is present it turns the URL into a
 * clickable link. paintEvent draws the gradient, picture and border behind the labels, and
 * showEvent fades the window in each time it is shown.
 */
#include "app/desktop/AboutBox.h"

#include <QDate>
#include <QDesktopServices>
#include <QLinearGradient>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QUrl>

#include "app/desktop/BuildInfo.h"
#include "app/desktop/Pictures.h"

namespace corvane {
namespace {

// A label keeps its placeholder when the build gives no text for it.
QString OrPlaceholder(const std::string& text, const char* placeholder) {
  return text.empty() ? QString(placeholder) : QString::fromStdString(text);
}

// Bounds are absolute dialog coordinates, which works because the dialog's size is fixed.
QLabel* RightLabel(QWidget* parent, const QRect& bounds, const QString& style) {
  auto* label = new QLabel(parent);
  label->setGeometry(bounds);
  label->setAlignment(Qt::AlignRight | Qt::AlignTop);
  label->setStyleSheet(style);
  return label;
}

}  // namespace

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner) {
  setObjectName("AboutForm");
  setWindowTitle("About Corvane");
  // With no frame there is no title bar, so the Close button or Esc closes the dialog.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(528, 282);
  const BuildInfo& info = ThisBuild();
  product_ = RightLabel(this, QRect(206, 43, 300, 36), "color: navy; font-size: 27px; font-weight: bold;");
  product_->setText(OrPlaceholder(info.productName, "????"));
  version_ = RightLabel(this, QRect(206, 83, 300, 16), "color: navy; font-weight: bold;");
  // Only the file version is checked for emptiness; an empty build date leaves "built " followed
  // by nothing.
  version_->setText(info.fileVersion.empty() ? QString("???.???.???.???")
                                             : "Version " + QString::fromStdString(info.fileVersion) +
                                                   ", built " + QString::fromStdString(info.buildDate));
  copyright_ = RightLabel(this, QRect(156, 104, 350, 34), "color: navy;");
  // The year comes from today's date when the dialog is built, not from the build.
  copyright_->setText(info.copyright.empty() ? QString("????")
                                             : QString("\u00A9 %1 %2\nLicensed under the Apache License 2.0.")
                                                   .arg(QDate::currentDate().year())
                                                   .arg(QString::fromStdString(info.copyright)));
  url_ = RightLabel(this, QRect(206, 142, 300, 16), "color: blue; text-decoration: underline;");
  url_->setText(OrPlaceholder(info.url, "???"));
  url_->setCursor(Qt::PointingHandCursor);
  url_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  connect(url_, &QLabel::linkActivated, this,
          [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
  if (!info.url.empty())
    url_->setText(
        QString("<a href=\"%1\" style=\"color: blue\">%1</a>").arg(QString::fromStdString(info.url)));
  auto* close = new QPushButton("Close", this);
  close->setGeometry(400, 227, 106, 33);
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// A vertical gradient from light to slightly darker blue sits under the picture. The 2-pixel grey
// border is inset by one pixel so the whole pen stroke stays inside the window.
void TAboutForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, height());
  sky.setColorAt(0, QColor(0xF4, 0xF8, 0xFD));
  sky.setColorAt(1, QColor(0xD6, 0xE4, 0xF5));
  p.fillRect(rect(), sky);
  p.drawPixmap(36, 60, CpuPicture("CPU-K64", 170, 150));
  p.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 2));
  p.drawRect(rect().adjusted(1, 1, -1, -1));
}

void TAboutForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Fades in over about a quarter of a second.
  setWindowOpacity(0.0);
  // The animation is parented to the dialog and deletes itself when stopped, so each showing
  // starts a fresh fade from transparent.
  auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
  fade->setDuration(260);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace corvane
