/*
 * Decides from the environment whether a window can be shown, and runs the desktop front end.
 * RunDesktop builds the Qt application from the program name alone, reads the start-up settings
 * (failures appear as critical message boxes), shows the main window and, when a job was given,
 * queues it for the event loop.
 */
#include "app/desktop/DesktopMain.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>

#include "app/StartUp.h"
#include "app/desktop/CorvaneForm.h"
#include "app/desktop/Pictures.h"
#include "jobs/ConnectionFields.h"

namespace corvane {
namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool DisplayAvailable() {
  return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM");
}

int RunDesktop(const JobSettings& job, bool jobGiven, int argc, char** argv) {
  // Qt sees only the program name: the job's arguments are ours, and one of them may be a password.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  (void)argc;
  QApplication application(qtArgc, qtArgv);
  SetApplicationIdentity();
  QApplication::setWindowIcon(ApplicationIcon());
  ConnectionFields fields;
  const StartUpState state = StartUp(fields, [](const std::string& text, const std::string& caption) {
    QMessageBox::critical(nullptr, QString::fromStdString(caption), QString::fromStdString(text));
  });
  TCorvaneForm window(state, fields);
  window.show();
  // The zero-delay timer fires only once exec has started the loop, so the job runs against a
  // shown window; the lambda keeps its own copy of job.
  if (jobGiven) QTimer::singleShot(0, &window, [&window, job] { window.RunJob(job); });
  return QApplication::exec();
}

}  // namespace corvane
