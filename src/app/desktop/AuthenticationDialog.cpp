/*
 * Implements a stay-on-top credentials dialog. A user name and a masked password are each limited
 * to kCredentialMaxLength characters. FieldChanged is the single place that tints an empty field
 * and enables OK only when both fields hold text. It runs on every edit, at construction and after
 * SetFields. SetTarget shows a hidden heading naming the controller and program.
 */
#include "app/desktop/AuthenticationDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "app/desktop/Pictures.h"

namespace corvane {

TAuthenticationForm::TAuthenticationForm(QWidget* owner) : QDialog(owner) {
  setWindowTitle("Authentication");
  setObjectName("AuthenticationForm");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);

  auto* picture = new QLabel(this);
  picture->setPixmap(LoginPicture(48));
  picture->setAlignment(Qt::AlignTop);
  userName_ = new QLineEdit(this);
  userName_->setObjectName("UserNameEdit");
  password_ = new QLineEdit(this);
  password_->setObjectName("PasswordEdit");
  password_->setEchoMode(QLineEdit::Password);
  // The same length limit is applied to both fields.
  for (QLineEdit* field : {userName_, password_}) {
    field->setMaxLength(kCredentialMaxLength);
    field->setAutoFillBackground(true);
  }
  displayChars_ = new QCheckBox("Display characters", this);
  ok_ = new QPushButton("OK", this);
  ok_->setDefault(true);
  // OK starts disabled. The calls at the end of the constructor settle its state and the field
  // colours.
  ok_->setEnabled(false);
  auto* cancel = new QPushButton("Cancel", this);

  auto* form = new QFormLayout;
  form->addRow("User name", userName_);
  form->addRow("Password", password_);
  form->addRow(QString(), displayChars_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  target_ = new QLabel(this);
  target_->setObjectName("TargetLabel");
  target_->setWordWrap(true);
  target_->hide();
  auto* right = new QVBoxLayout;
  right->addWidget(target_);
  right->addLayout(form);
  right->addLayout(buttons);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(picture);
  layout->addSpacing(8);
  layout->addLayout(right, 1);
  setMinimumWidth(305);

  connect(userName_, &QLineEdit::textChanged, this, [this] { FieldChanged(userName_); });
  connect(password_, &QLineEdit::textChanged, this, [this] { FieldChanged(password_); });
  // Ticking the box shows the password as plain text; unticking masks it again.
  connect(displayChars_, &QCheckBox::toggled, this,
          [this](bool shown) { password_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  FieldChanged(userName_);
  FieldChanged(password_);
}

void TAuthenticationForm::SetFields(const QString& user, const QString& password) {
  // Texts longer than the limit are cut to kCredentialMaxLength characters. FieldChanged then runs
  // for both fields so the colours and OK match the new texts.
  userName_->setText(user.left(kCredentialMaxLength));
  password_->setText(password.left(kCredentialMaxLength));
  FieldChanged(userName_);
  FieldChanged(password_);
}

void TAuthenticationForm::SetTarget(const QString& controller, const QString& program) {
  setWindowTitle("Authentication - " + controller);
  // Both names are HTML-escaped, so characters such as "<" or "&" appear literally. The controller
  // is shown in bold with the program on the next line.
  target_->setText("<b>" + controller.toHtmlEscaped() + "</b><br>" + program.toHtmlEscaped());
  target_->show();
}

// A filled field takes the dialog's Base colour back, and an empty one gets kEmptyFieldColour. OK
// depends on both fields, whichever one changed.
void TAuthenticationForm::FieldChanged(QLineEdit* field) {
  QPalette colours = field->palette();
  colours.setColor(QPalette::Base,
                   field->text().isEmpty() ? kEmptyFieldColour : palette().color(QPalette::Base));
  field->setPalette(colours);
  ok_->setEnabled(!userName_->text().isEmpty() && !password_->text().isEmpty());
}

}  // namespace corvane
