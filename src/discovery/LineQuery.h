#pragma once
// The address search's counterpart for a controller on a line of its own (serial line, USB
// converter, tunnel), which no search reaches: the controller on the object's request channel is
// asked for the texts (service 0) an address search's answer carries.
#include <cstdint>

#include "discovery/DiscoveredPlc.h"
#include "protocol/SynZebLinkL3.h"

namespace corvane {

enum LineQueryResult : int {
  kLineFound = 0,
  kLineAccessDenied = 1,  // the controller answered and refused the texts (3001)
  kLineOpenFailed = -1,   // the channel did not open (LastError, LastErrorText say why)
  kLineNoTexts = -2,      // the channel opened, the texts did not come
};

// `port` and `timeoutMs` as the controller requests take them; `answer` gets the texts (its address
// stays 0).
int QueryLine(TSynZebLinkL3& com, uint16_t port, int timeoutMs, TDiscoveredPLC& answer);

}  // namespace corvane
