// The runners of the controllers that run at the moment, so that Ctrl+C reaches each of them.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "operations/OperationRunner.h"

namespace corvane {

class RunningRunners {
 public:
  void Add(OperationRunner& runner) {
    std::lock_guard lock(mutex_);
    runners_[&runner] = false;
  }
  // Before the runner goes away.
  void Remove(OperationRunner& runner) {
    std::lock_guard lock(mutex_);
    runners_.erase(&runner);
  }
  // The Cancel button of every runner that has not taken it yet (it takes it only in a state that
  // can stop; the caller repeats this until then).
  void CancelAll() {
    std::lock_guard lock(mutex_);
    for (auto& [runner, taken] : runners_)
      if (!taken) taken = runner->OnProgressCancel();
  }

  // A line in the log of every runner that runs now.
  void LogAll(const std::string& text) {
    std::lock_guard lock(mutex_);
    for (auto& [runner, taken] : runners_) runner->AddLogLine(text);
  }

 private:
  std::mutex mutex_;
  std::map<OperationRunner*, bool> runners_;
};

}  // namespace corvane
