// SetPlcClock: the PC's local date and time into the controller's real-time clock.
#include "discovery/RequestSteps.h"

namespace corvane {

int SetPlcClock(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs,
                ClockSent& sent) {
  sent = ClockSent{};
  const int opened = request_steps::Open(com, address, port, timeoutMs).result;
  if (opened != 0) return request_steps::OpenFailure(opened, kRequestOpenNoAnswer, kRequestOpenFailed);
  return request_steps::Step(com, kClockSetFailed, [&] { return com.SetClockFromPc(&sent); });
}

}  // namespace corvane
