#pragma once
// The two short requests a scan or address search sends: the link-status request (its answers are
// thrown away) and the identification-string request (its answers name the controllers).

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvane {

constexpr std::size_t kDiscoveryRequestSize = 12;
using DiscoveryRequest = std::array<std::uint8_t, kDiscoveryRequestSize>;

constexpr std::uint8_t kLinkStatusFunction = 0x69;
constexpr std::uint8_t kIdentStringFunction = 0x6E;

// Sequence number 1, function code 0x69.
const DiscoveryRequest& LinkStatusRequest();
// Sequence number 2, function code 0x6E.
const DiscoveryRequest& IdentStringRequest();

// The number of bytes to send for a datagram whose frame-length low byte is `frameLengthLow`:
// the 6-byte header plus the frame, rounded up to an even count.
std::size_t DiscoveryDatagramSize(std::uint8_t frameLengthLow);

}  // namespace corvane
