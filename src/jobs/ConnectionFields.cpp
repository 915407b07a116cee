/*
 * Keeps the port and time-out texts behind one mutex, so the window or command line can set them
 * while a worker thread reads them; Port and TimeoutMs copy the text under the lock and parse that
 * copy after the lock is released.
 */
#include "jobs/ConnectionFields.h"

#include "jobs/FieldRules.h"

namespace corvane {

ConnectionFields::ConnectionFields() : portText_(kDefaultPortText), timeoutText_(kDefaultTimeoutText) {}

std::string ConnectionFields::PortText() const {
  std::lock_guard lock(mutex_);
  return portText_;
}

std::string ConnectionFields::TimeoutText() const {
  std::lock_guard lock(mutex_);
  return timeoutText_;
}

void ConnectionFields::SetPortText(std::string text) {
  std::lock_guard lock(mutex_);
  portText_ = std::move(text);
}

void ConnectionFields::SetTimeoutText(std::string text) {
  std::lock_guard lock(mutex_);
  timeoutText_ = std::move(text);
}

// The lock is held only while the text is copied; the parse runs on the copy, so a setter waits
// only for that copy.
uint16_t ConnectionFields::Port() const {
  return PortFromText(PortText());
}

int ConnectionFields::TimeoutMs() const {
  return TimeoutFromText(TimeoutText());
}

}  // namespace corvane
