#pragma once
// How long an address search waits for the answer to one request. A broadcast is answered by every
// controller that hears it, so its whole time-out is spent collecting; an address that only one
// controller can answer needs no more time once that answer is there.

#include <cstdint>
#include <vector>

#include "DiscoverySockets.h"
#include "DiscoveryWait.h"

namespace corvane {

// Whether several controllers may answer a datagram sent to `address` (network byte order): the
// limited broadcast, one of `localBroadcasts`, any address ending in 255 (the directed broadcast of
// a wider network elsewhere, which a router may pass on), and multicast.
bool SeveralMayAnswer(std::uint32_t address, const std::vector<std::uint32_t>& localBroadcasts);

// Spends at most `timeoutMs` waiting for an answer on `socket`. With `severalMayAnswer` the whole
// time-out is spent (by `wait` when given, else asleep). Otherwise the socket is waited on until
// something can be read or the time-out has passed; a `wait` function (the desktop's busy picture)
// is then called with 0 once before and once after each step of kAnimationStepMs, to draw a frame.
// A silent address costs the whole time-out either way.
void WaitForAnswer(DiscoverySockets& sockets, int socket, int timeoutMs, bool severalMayAnswer,
                   const WaitFunction& wait);

}  // namespace corvane
