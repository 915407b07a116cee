/*
 * Formats an IPv4 address held in network byte order as dotted text.
 */
#include "DiscoveredPlc.h"

#include <array>
#include <cstring>

namespace corvane {

std::string DottedAddress(std::uint32_t networkOrderAddress) {
  std::array<std::uint8_t, 4> octets{};
  std::memcpy(octets.data(), &networkOrderAddress, octets.size());
  return std::to_string(octets[0]) + '.' + std::to_string(octets[1]) + '.' + std::to_string(octets[2]) + '.' +
         std::to_string(octets[3]);
}

}  // namespace corvane
