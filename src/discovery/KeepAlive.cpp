/*
 * Tracks whether a keep-alive runs, which address it probes, and how many operations are running,
 * all under one mutex. A tick probes only when enabled and idle, and holds the mutex through the
 * exchange. Timer switching and the failure warning happen outside the lock. On failure, the tick
 * clears the address and enabled flag before reporting.
 */
#include "discovery/KeepAlive.h"

#include <utility>

#include "discovery/ControllerRequests.h"

namespace corvane {

KeepAlive::KeepAlive(TSynZebLinkL3& com, SettingsSource settings, WarningFunction warning, TimerSwitch timer)
    : com_(com), settings_(std::move(settings)), warning_(std::move(warning)), timer_(std::move(timer)) {}

void KeepAlive::StartKeepAlive(const std::string& address) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    address_ = address;
    // Starting again while already running replaces the address and switches the timer on again.
    enabled_ = true;
  }
  if (timer_) timer_(true);
}

void KeepAlive::StopKeepAlive() {
  bool wasEnabled = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wasEnabled = StopLocked();
  }
  // Stopping an already stopped keep-alive does not call the timer switch.
  if (wasEnabled && timer_) timer_(false);
}

bool KeepAlive::StopLocked() {
  const bool wasEnabled = enabled_;
  enabled_ = false;
  address_.clear();
  return wasEnabled;
}

KeepAliveOutcome KeepAlive::KeepAliveTick() {
  // The settings callback runs before the lock is taken, so it never runs while the mutex is held.
  const PlcConnectionSettings settings = settings_ ? settings_() : PlcConnectionSettings{};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!enabled_) return KeepAliveOutcome::Inactive;
    // While any operation is counted, ticks send nothing and keep the keep-alive enabled.
    if (operationsRunning_ > 0) return KeepAliveOutcome::Skipped;
    // Held through the exchange so that an operation cannot start in the middle of it.
    const bool alive = OpenPlcChannel(com_, address_, settings.port, settings.timeoutMs) == 0 && com_.Ping();
    if (alive) return KeepAliveOutcome::Alive;
    // The address and enabled flag are cleared here. The timer switch and warning come after the
    // lock is released.
    StopLocked();
  }
  // Told outside the lock: the warning may be a modal box, and its owner may start a new keep-alive.
  if (timer_) timer_(false);
  if (warning_) warning_(kKeepAliveFailedMessage);
  return KeepAliveOutcome::Failed;
}

std::string KeepAlive::KeepAliveAddress() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return address_;
}

bool KeepAlive::Enabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return enabled_;
}

void KeepAlive::BeginOperation() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++operationsRunning_;
}

void KeepAlive::EndOperation() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The count stops at zero, so an unmatched EndOperation cannot make it negative.
  if (operationsRunning_ > 0) --operationsRunning_;
}

}  // namespace corvane
