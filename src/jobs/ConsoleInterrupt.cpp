#include "jobs/ConsoleInterrupt.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "jobs/ExitCodes.h"

namespace corvane {
namespace {

std::atomic<int> interrupts{0};

void OnInterrupt(int) {
  interrupts.fetch_add(1);
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> whileInterrupted,
                               std::function<void(const std::string& text)> announce)
    : whileInterrupted_(std::move(whileInterrupted)), announce_(std::move(announce)) {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previous_);
  thread_ = std::thread([this] { Watch(); });
}

InterruptWatch::~InterruptWatch() {
  done_ = true;
  thread_.join();
  sigaction(SIGINT, &previous_, nullptr);
}

bool InterruptWatch::Interrupted() const {
  return interrupts.load() > 0;
}

void InterruptWatch::Watch() {
  bool announced = false;
  while (!done_) {
    const int count = interrupts.load();
    if (count >= 2) {
      static const char text[] =
          "\ncorvane: stopped at once; the controller may be left halted. The log of this run is not "
          "saved.\n";
      (void)!::write(STDERR_FILENO, text, sizeof text - 1);
      ::_exit(kExitCanceled);
    }
    if (count == 1) {
      if (!announced) {
        const std::string text =
            "corvane: canceling at the next point that allows it (Ctrl+C again quits at once, which may "
            "leave the "
            "controller halted)";
        if (announce_)
          announce_(text);
        else
          std::fprintf(stderr, "\n%s\n", text.c_str());
        announced = true;
      }
      if (whileInterrupted_) whileInterrupted_();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace corvane
