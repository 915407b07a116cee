#pragma once
// What the controller requests share: the opening step and the turning of one failed service into
// "access refused" or the request's own failure code. Used only by the request sources.

#include <string>
#include <utility>

#include "discovery/ControllerRequests.h"
#include "protocol/ErrorCodes.h"

namespace corvane::request_steps {

// Status word (service 10) bits as a 16-bit value.
inline constexpr uint16_t kStatusError = 0x0001;
inline constexpr uint16_t kStatusRunAlternative = 0x0010;  // accepted in place of bit 7 after a restart
inline constexpr uint16_t kStatusHalted = 0x0040;
inline constexpr uint16_t kStatusRunning = 0x0080;
inline constexpr uint16_t kStatusEepromStarted = 0x0100;
inline constexpr uint16_t kStatusEepromEnabled = 0x8000;

struct Opened {
  int result = 1;  // OpenChannel's result
};

// Opens the object's request channel (RequestChannel: UDP to this address and port unless a job
// chose another), or keeps it when it is open there already.
Opened Open(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs);

// Whether the object's cached identification (series, block addresses, program header) belongs to the
// controller its channel is open to now. Only the requests' own identifications are known: one made on
// a connection that a request then had to open afresh, or made elsewhere, does not count.
bool IdentificationCurrent(const TSynZebLinkL3& com);

// Identify(255) as a request step (see Step); a success is remembered for IdentificationCurrent.
int IdentifyStep(TSynZebLinkL3& com, int failure);

// The usual split of an opening failure: no answer to the probe, or anything else.
inline int OpenFailure(int opened, int noAnswer, int other) {
  return opened == 1 ? noAnswer : other;
}

// Runs one service. A success gives 0; a failure gives 1 when the controller refused access, else
// `failure`. The transport code is cleared first: the object keeps it across successes, and a stale
// 3001 from an earlier exchange would turn a failure that never reached the wire (a short reply, no
// program header) into a false refusal and a needless login prompt.
template <typename Service>
int Step(TSynZebLinkL3& com, int failure, Service&& service) {
  com.LastError = 0;
  if (std::forward<Service>(service)()) return kRequestOk;
  return com.LastError == err::AccessRefused ? kRequestAccessDenied : failure;
}

// The pause between a command and the status read that checks it.
void Settle(const WaitFunction& wait);

}  // namespace corvane::request_steps
