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
// time-out is spent. Otherwise the wait ends once something can be read on the socket: with a `wait`
// function (the desktop keeps its busy picture moving) the time goes to it in steps of
// kAnimationStepMs with a look at the socket before each; without one the socket itself is waited
// on. A silent address costs the whole time-out either way.
void WaitForAnswer(DiscoverySockets& sockets, int socket, int timeoutMs, bool severalMayAnswer,
                   const WaitFunction& wait);

}  // namespace corvane
