#pragma once
// Keeps a logged-in controller connected: while started, each tick (every 2000 ms, driven by the
// desktop's timer) makes sure the channel is open and sends the link probe. A failed tick stops the
// keep-alive and reports "Cannot keep connection!" through the warning callback.
//
// A tick never interleaves with an operation's exchange: the runner marks the time an operation runs
// (BeginOperation / EndOperation, or an OperationGuard) and ticks in that time are skipped; an
// operation that begins while a tick is exchanging waits for the tick to finish. Start and stop may be
// called from any thread (an operation's access step starts the keep-alive on its worker thread).

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "protocol/SynZebLinkL3.h"

namespace corvane {

inline constexpr int kKeepAliveIntervalMs = 2000;
inline constexpr const char* kKeepAliveFailedMessage = "Cannot keep connection!";

// The port and time-out of the settings, read afresh at every tick.
struct PlcConnectionSettings {
  uint16_t port = kDefaultPlcPort;
  int timeoutMs = 500;
};

enum class KeepAliveOutcome {
  Inactive,  // not started (or stopped): nothing sent
  Skipped,   // an operation runs: nothing sent
  Alive,     // the controller answered the probe
  Failed,    // stopped; the warning went out
};

class KeepAlive {
 public:
  using SettingsSource = std::function<PlcConnectionSettings()>;
  using WarningFunction = std::function<void(const std::string& message)>;
  // Tells the owner of the timer to run it (true) or stop it (false).
  using TimerSwitch = std::function<void(bool enabled)>;

  KeepAlive(TSynZebLinkL3& com, SettingsSource settings, WarningFunction warning, TimerSwitch timer = {});
  KeepAlive(const KeepAlive&) = delete;
  KeepAlive& operator=(const KeepAlive&) = delete;

  void StartKeepAlive(const std::string& address);
  void StopKeepAlive();
  KeepAliveOutcome KeepAliveTick();

  std::string KeepAliveAddress() const;
  bool Enabled() const;

  void BeginOperation();
  void EndOperation();
  class OperationGuard {
   public:
    explicit OperationGuard(KeepAlive& keepAlive) : keepAlive_(keepAlive) { keepAlive_.BeginOperation(); }
    ~OperationGuard() { keepAlive_.EndOperation(); }
    OperationGuard(const OperationGuard&) = delete;
    OperationGuard& operator=(const OperationGuard&) = delete;

   private:
    KeepAlive& keepAlive_;
  };

 private:
  // Returns whether the timer was running.
  bool StopLocked();

  TSynZebLinkL3& com_;
  SettingsSource settings_;
  WarningFunction warning_;
  TimerSwitch timer_;
  // Guards the members below and is held for a tick's whole exchange.
  mutable std::mutex mutex_;
  std::string address_;
  bool enabled_ = false;
  int operationsRunning_ = 0;
};

}  // namespace corvane
