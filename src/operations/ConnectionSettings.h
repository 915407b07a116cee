#pragma once
#include <cstdint>
namespace corvane {
// Where an operation reads the port and time-out before every protocol step.
struct ConnectionSettings {
  virtual uint16_t Port() const = 0;
  virtual int TimeoutMs() const = 0;
  virtual ~ConnectionSettings() = default;
};
}  // namespace corvane
