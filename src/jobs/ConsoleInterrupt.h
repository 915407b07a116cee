// Ctrl+C on the console, as the Cancel button: the first asks what runs to stop where it can, the
// second ends the program at once.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace corvane {

class InterruptWatch {
 public:
  // After the first Ctrl+C, `whileInterrupted` is called every 50 ms on the watch's own thread until
  // the watch ends: halting, flashing and the like cannot be stopped, so a cancel request is repeated
  // until the operation reaches a state that takes it. `announce` shows the notice of the first
  // Ctrl+C (on standard error when empty).
  explicit InterruptWatch(std::function<void()> whileInterrupted,
                          std::function<void(const std::string& text)> announce = {});
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  bool Interrupted() const;

 private:
  void Watch();

  std::function<void()> whileInterrupted_;
  std::function<void(const std::string& text)> announce_;
  struct sigaction previous_ {};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace corvane
