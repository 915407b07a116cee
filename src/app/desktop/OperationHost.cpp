/*
 * Runs one job at a time on a std::thread and reports back on the GUI thread. Start marks the host
 * busy and launches the job. The thread turns any exception into a message text, then posts
 * Finished to the GUI thread. Finished joins the thread, clears busy, shows the message, runs done
 * and signals idle.
 */
#include "app/desktop/OperationHost.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <exception>

#include "app/desktop/GuiThread.h"

namespace corvane {

OperationHost::OperationHost(QWidget* window) : QObject(window), window_(window) {}

OperationHost::~OperationHost() {
  if (worker_.joinable()) worker_.join();
}

bool OperationHost::Start(std::function<void()> work, std::function<void()> done) {
  if (busy_) return false;
  if (worker_.joinable()) worker_.join();
  busy_ = true;
  emit BusyChanged(true);
  worker_ = std::thread([this, work = std::move(work), done = std::move(done)] {
    QString error;
    try {
      work();
    } catch (const std::exception& e) {
      error = QString::fromLocal8Bit(e.what());
    } catch (...) {
      error = "An unexpected error has occurred.";
    }
    PostToGui(this, [this, done, error] { Finished(done, error); });
  });
  return true;
}

void OperationHost::Finished(const std::function<void()>& done, const QString& error) {
  // The worker's last step was posting this call, so the join returns as soon as its lambda exits.
  if (worker_.joinable()) worker_.join();
  busy_ = false;
  if (!error.isEmpty()) QMessageBox::critical(window_, "Error", error);
  if (done) done();
  emit BusyChanged(false);
}

void OperationHost::WaitIdle() {
  while (busy_) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace corvane
