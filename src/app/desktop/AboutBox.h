// TAboutForm: product name, version, copyright and project URL on a drawn background, fading in.
#pragma once

#include <QDialog>
#include <QLabel>

namespace corvane {

class TAboutForm : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutForm(QWidget* owner = nullptr);

  QString ProductName() const { return product_->text(); }
  QString Version() const { return version_->text(); }
  QString Copyright() const { return copyright_->text(); }
  QString Url() const { return url_->text(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* product_;
  QLabel* version_;
  QLabel* copyright_;
  QLabel* url_;
};

}  // namespace corvane
