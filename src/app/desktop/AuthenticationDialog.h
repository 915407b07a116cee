// TAuthenticationForm: asks for a controller's user name and password. OK is enabled only while
// both fields hold text; an empty field is light red.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace corvane {

inline constexpr int kCredentialMaxLength = 10;

class TAuthenticationForm : public QDialog {
  Q_OBJECT

 public:
  explicit TAuthenticationForm(QWidget* owner = nullptr);

  void SetFields(const QString& user, const QString& password);
  // The controller the credentials are for, above the fields and in the caption.
  void SetTarget(const QString& controller, const QString& program);
  QString TargetText() const { return target_->text(); }
  QString UserName() const { return userName_->text(); }
  QString Password() const { return password_->text(); }

  QLineEdit* UserNameEdit() const { return userName_; }
  QLineEdit* PasswordEdit() const { return password_; }
  QPushButton* OkButton() const { return ok_; }
  QCheckBox* DisplayCharsCheck() const { return displayChars_; }

 private:
  void FieldChanged(QLineEdit* field);

  QLineEdit* userName_;
  QLineEdit* password_;
  QPushButton* ok_;
  QCheckBox* displayChars_;
  QLabel* target_;
};

// The colour of an empty field (RGB 255,128,128).
inline const QColor kEmptyFieldColour(255, 128, 128);

}  // namespace corvane
