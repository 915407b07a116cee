// Ctrl+C on the console, as the Cancel button, and SIGTERM and SIGHUP (sent by timeout, systemd or a
// closed ssh session) the same way: the first asks what runs to stop where it can, so that the job
// still ends with its canceled line and its record; a second ends the program at once.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace corvane {

class InterruptWatch {
 public:
  // After the first stop signal, `whileInterrupted` is called at once and then every 50 ms on the watch's own
  // thread until the watch ends: halting, flashing and the like cannot be stopped, so a cancel request is
  // repeated until the operation reaches a state that takes it. `announce` shows the notice of the
  // first signal, and gets the signal (on standard error when empty); the notice names the signal and says
  // that the controller may be left halted. From the watch on, SIGPIPE is ignored, and stays so after it
  // ended: after a hang-up the job must live on to close its log and write its record, whatever
  // became of its output.
  explicit InterruptWatch(std::function<void()> whileInterrupted,
                          std::function<void(const std::string& text, int signal)> announce = {});
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  bool Interrupted() const;
  // The signal that asked first (SIGINT, SIGTERM or SIGHUP); 0 before any.
  int Signal() const;
  // The exit status of a job that this signal canceled, as a shell reports a program that the
  // signal ended: 130 (SIGINT), 143 (SIGTERM), 129 (SIGHUP).
  int ExitCode() const;

 private:
  void Watch();

  std::function<void()> whileInterrupted_;
  std::function<void(const std::string& text, int signal)> announce_;
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
  struct sigaction previousHup_ {};
  std::atomic<bool> done_{false};
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread thread_;
};

// 130 (SIGINT), 143 (SIGTERM), 129 (SIGHUP): the exit status of a job that the signal canceled.
int StopSignalExitCode(int signal);

// "SIGINT", "SIGTERM", "SIGHUP" (the name a record and the log give it).
std::string StopSignalName(int signal);

// The log line of a job canceled by `signal`: what happens now, and that the controller may be
// left halted.
std::string StopSignalLogLine(int signal);

}  // namespace corvane
