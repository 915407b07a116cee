// The port and time-out field texts, shared between the window (or the command line) that sets
// them and the operations that read them on a worker thread before every protocol step. Each
// read parses the current text afresh, as the fields are read in the window.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "operations/ConnectionSettings.h"

namespace corvane {

class ConnectionFields : public ConnectionSettings {
 public:
  // Both fields start with their default texts.
  ConnectionFields();

  std::string PortText() const;
  std::string TimeoutText() const;
  void SetPortText(std::string text);
  void SetTimeoutText(std::string text);

  uint16_t Port() const override;
  int TimeoutMs() const override;

 private:
  mutable std::mutex mutex_;
  std::string portText_;
  std::string timeoutText_;
};

}  // namespace corvane
