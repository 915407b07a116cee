// Runs the window's operations, one at a time, on a worker thread, so that the GUI thread only
// draws and answers. An error that escapes an operation is shown in a message box; nothing ends the
// application.
#pragma once

#include <QObject>
#include <QWidget>
#include <atomic>
#include <functional>
#include <thread>

namespace corvane {

class OperationHost : public QObject {
  Q_OBJECT

 public:
  explicit OperationHost(QWidget* window);
  ~OperationHost() override;

  bool Busy() const { return busy_; }
  // Starts `work` on the worker thread unless an operation runs (then false). `done` runs on the GUI
  // thread once `work` returned.
  bool Start(std::function<void()> work, std::function<void()> done = {});
  // Handles GUI events until no operation runs (closing, tests).
  void WaitIdle();

 signals:
  void BusyChanged(bool busy);

 private:
  void Finished(const std::function<void()>& done, const QString& error);

  QWidget* window_;
  std::thread worker_;
  std::atomic<bool> busy_{false};
};

}  // namespace corvane
