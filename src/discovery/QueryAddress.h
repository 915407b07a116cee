#pragma once
// The address search: both discovery requests sent to one address, the identification answer checked.

#include <optional>
#include <string>

#include "DiscoveredPlc.h"
#include "DiscoverySockets.h"
#include "DiscoveryWait.h"

namespace corvane {

enum QueryAddressError : int {
  kQueryStartupFailed = -1,
  kQueryWrongVersion = -2,
  kQuerySocketFailed = -3,
  kQueryReuseFailed = -4,
  kQueryNonBlockingFailed = -5,
  kQueryConnectFailed = -8,  // also: the address text is not an IPv4 address
  kQueryFirstSendFailed = -9,
  kQueryNoFirstAnswer = -10,
  kQuerySecondSendFailed = -11,
  kQueryNoSecondAnswer = -12,
  kQueryAnswerRejected = -13,
};

constexpr int kQueryFound = 1;

// Returns kQueryFound with `answer` filled (its address is the sender of the identification answer),
// or a negative QueryAddressError. Each request's wait ends when its answer is there, unless several
// controllers may answer the address (a broadcast): then the whole time-out is waited (AnswerWait.h).
// A request that got no answer within the time-out is sent again, up to kRequestRetries times (as
// the connection object repeats its requests); `repeated`, when given, receives how often.
// `address` is read like the search field reads it (four decimal numbers, DottedAddress.h; the all-ones
// address is refused). Only the low 16 bits of `port` are used.
int QueryAddress(const std::string& address, int port, TDiscoveredPLC& answer, int timeoutMs,
                 const WaitFunction& wait, DiscoverySockets& sockets = SystemSockets(),
                 int* repeated = nullptr);

// Whether the search field's text names an address the search can ask (four decimal numbers, a leading
// zero meaning nothing; all-ones refused). Fills `networkOrderAddress` when it does.
bool ParseSearchAddress(const std::string& text, std::uint32_t& networkOrderAddress);
// The search field's text: an address as ParseSearchAddress takes it, or "address:port" with a
// port from 1 to 65535 (decimal digits only); `port` is empty without one.
bool ParseSearchTarget(const std::string& text, std::uint32_t& networkOrderAddress,
                       std::optional<std::uint16_t>& port);

}  // namespace corvane
