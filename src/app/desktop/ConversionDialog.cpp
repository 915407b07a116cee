/*
 * Builds a three-button dialog in which each button records its ConversionChoice and accepts. Any
 * other way of closing, such as Escape, rejects it and leaves Choice() at the default DoNothing.
 */
#include "app/desktop/ConversionDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/desktop/Pictures.h"

namespace corvane {

TConvDlg::TConvDlg(const QString& headline, const QString& question, QWidget* owner) : QDialog(owner) {
  setWindowTitle("Conversion");
  setObjectName("ConvDlg");
  // The flags give a title bar without a close button, and the dialog stays above other windows.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  auto* picture = new QLabel(this);
  picture->setPixmap(ToolbarPicture(4).scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  auto* bold = new QLabel(headline, this);
  QFont font = bold->font();
  font.setBold(true);
  bold->setFont(font);
  auto* text = new QLabel(question, this);
  replace_ = new QPushButton("Replace source", this);
  // Enter picks "Replace source".
  replace_->setDefault(true);
  add_ = new QPushButton("Add to list", this);
  nothing_ = new QPushButton("Do nothing", this);
  auto* texts = new QVBoxLayout;
  texts->addWidget(bold);
  texts->addWidget(text);
  auto* top = new QHBoxLayout;
  top->addWidget(picture);
  top->addLayout(texts, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(replace_);
  buttons->addWidget(add_);
  buttons->addWidget(nothing_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
  setMinimumWidth(463);
  // Records the choice before accept, so Choice() is set by the time exec returns.
  auto choose = [this](ConversionChoice choice) {
    choice_ = choice;
    accept();
  };
  connect(replace_, &QPushButton::clicked, this, [choose] { choose(ConversionChoice::ReplaceSource); });
  connect(add_, &QPushButton::clicked, this, [choose] { choose(ConversionChoice::AddToList); });
  connect(nothing_, &QPushButton::clicked, this, [choose] { choose(ConversionChoice::DoNothing); });
}

}  // namespace corvane
