/*
 * Installs handlers for SIGINT, SIGTERM and SIGHUP that only touch atomics and write one byte to a
 * pipe, and leaves all other work to a watch thread. On the first signal the watch announces once
 * and then calls the cancel callback every 50 ms. On a second signal it writes a fixed notice and
 * ends the process with _exit. The destructor stops the thread first, then restores the previous
 * handlers, clears wakeFd and closes the pipe.
 */
#include "jobs/ConsoleInterrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "jobs/ExitCodes.h"

namespace corvane {
namespace {

// Counts every stop signal since the watch began; the watch reads it to tell no signal, the first
// signal and a second one apart.
std::atomic<int> interrupts{0};
// Holds the first signal that arrived: the compare-exchange succeeds only while the value is 0, so
// a later signal of another kind never replaces it.
std::atomic<int> firstSignal{0};
// The write end of the watch's wake-up pipe: a signal wakes the watch at once, so that it never has to
// look every few milliseconds, and a job's end does not wait for the watch's next look.
std::atomic<int> wakeFd{-1};

// The pipe is non-blocking, so a full pipe makes the write fail at once instead of blocking the
// handler; the watch wakes on the bytes already there.
void Wake(int fd) {
  if (fd < 0) return;
  const char byte = 1;
  (void)!::write(fd, &byte, 1);
}

// Runs in signal context, so it uses only atomics and write, and it restores errno so the
// interrupted code sees the value it had.
void OnInterrupt(int signal) {
  const int savedErrno = errno;
  int none = 0;
  firstSignal.compare_exchange_strong(none, signal);
  interrupts.fetch_add(1);
  Wake(wakeFd.load());
  errno = savedErrno;
}

// Keeps the handler it replaces in `previous` so the destructor can put it back.
void Catch(int signal, struct sigaction& previous) {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, &previous);
}

}  // namespace

std::string StopSignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

std::string StopSignalLogLine(int signal) {
  return "STOP REQUESTED (" + StopSignalName(signal) +
         "): CANCELING AT THE NEXT POINT THAT ALLOWS IT - THE PLC MAY BE LEFT HALTED";
}

InterruptWatch::InterruptWatch(std::function<void()> whileInterrupted,
                               std::function<void(const std::string& text, int signal)> announce)
    : whileInterrupted_(std::move(whileInterrupted)), announce_(std::move(announce)) {
  // Resets the shared counts, so a watch made after an earlier one starts with no signal seen.
  interrupts = 0;
  firstSignal = 0;
  int fds[2];
  // O_CLOEXEC keeps the pipe out of child processes; if pipe2 fails, both ends stay -1 and the
  // watch polls every 50 ms instead.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
    wakeFd = wakeWrite_;
  }
  Catch(SIGINT, previousInt_);
  Catch(SIGTERM, previousTerm_);
  Catch(SIGHUP, previousHup_);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  // The thread starts last, once the pipe and the handlers are in place.
  thread_ = std::thread([this] { Watch(); });
}

InterruptWatch::~InterruptWatch() {
  // done_ is set before the wake byte, so the woken watch leaves its loop at the next check.
  done_ = true;
  Wake(wakeWrite_);
  thread_.join();
  sigaction(SIGINT, &previousInt_, nullptr);
  sigaction(SIGTERM, &previousTerm_, nullptr);
  sigaction(SIGHUP, &previousHup_, nullptr);
  wakeFd = -1;
  if (wakeRead_ >= 0) ::close(wakeRead_);
  if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

bool InterruptWatch::Interrupted() const {
  return interrupts.load() > 0;
}

int InterruptWatch::Signal() const {
  return firstSignal.load();
}

int InterruptWatch::ExitCode() const {
  return StopSignalExitCode(Signal());
}

// Any other value, 0 included, gives the canceled status.
int StopSignalExitCode(int signal) {
  switch (signal) {
    case SIGTERM:
      return kExitTerminated;
    case SIGHUP:
      return kExitHangUp;
    default:
      return kExitCanceled;
  }
}

void InterruptWatch::Watch() {
  bool announced = false;
  while (!done_) {
    const int count = interrupts.load();
    // On a second signal only write and _exit run; _exit skips destructors and atexit handlers, so
    // no log is closed and no record is written.
    if (count >= 2) {
      static const char text[] =
          "\ncorvane: stopped at once; the controller may be left halted. The log of this run is not "
          "saved.\n";
      (void)!::write(STDERR_FILENO, text, sizeof text - 1);
      ::_exit(ExitCode());
    }
    if (count == 1) {
      if (!announced) {
        // SIGINT is named as the key that sends it; the other signals by their names.
        const std::string how = Signal() == SIGINT ? "Ctrl+C" : StopSignalName(Signal());
        const std::string text = "corvane: " + how +
                                 ": canceling at the next point that allows it; the controller may be "
                                 "left halted (a second signal quits at once)";
        if (announce_)
          announce_(text, Signal());
        else
          std::fprintf(stderr, "\n%s\n", text.c_str());
        announced = true;
      }
      if (whileInterrupted_) whileInterrupted_();
    }
    // Until a signal comes, the watch sleeps until one does (or the job ends); after the first, it
    // repeats the cancel request every 50 ms. Without a pipe it can only look every 50 ms.
    const int waitMs = (count == 0 && wakeRead_ >= 0) ? -1 : 50;
    // Without a pipe, poll gets no descriptors and only sleeps for waitMs.
    pollfd wake{wakeRead_, POLLIN, 0};
    ::poll(&wake, wakeRead_ >= 0 ? 1 : 0, waitMs);
    // Reads until the non-blocking read fails, so bytes from several signals cause a single
    // wake-up.
    char drained[16];
    while (wakeRead_ >= 0 && ::read(wakeRead_, drained, sizeof drained) > 0) {
    }
  }
}

}  // namespace corvane
