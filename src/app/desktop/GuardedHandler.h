// Qt has no application-wide error box: an error escaping a button's handler is shown in a message
// box with its text, and the window goes on.
#pragma once

#include <QMessageBox>
#include <QWidget>
#include <exception>

namespace corvane {

template <typename Handler>
auto Guarded(QWidget* window, Handler handler) {
  return [window, handler] {
    try {
      handler();
    } catch (const std::exception& e) {
      QMessageBox::critical(window, "Error", QString::fromLocal8Bit(e.what()));
    } catch (...) {
      QMessageBox::critical(window, "Error", "An unexpected error has occurred.");
    }
  };
}

}  // namespace corvane
