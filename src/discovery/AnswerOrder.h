#pragma once
// The order in which found controllers are shown.

#include <cstdint>
#include <vector>

#include "DiscoveredPlc.h"

namespace corvane {

// The address as an unsigned 32-bit number whose least significant byte is the first octet: the last
// octet decides first (192.168.2.10 comes before 192.168.1.20).
std::uint32_t AddressOrderKey(std::uint32_t networkOrderAddress);

// Ascending by AddressOrderKey; equal addresses keep their order, duplicates stay.
void SortAnswers(std::vector<TDiscoveredPLC>& answers);

}  // namespace corvane
