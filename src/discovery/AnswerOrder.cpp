/*
 * Orders discovered controllers by their address, reading the last octet as the most significant
 * byte.
 */
#include "AnswerOrder.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace corvane {

std::uint32_t AddressOrderKey(std::uint32_t networkOrderAddress) {
  std::array<std::uint8_t, 4> octets{};
  // memcpy takes the bytes in memory order, which for a network-order address puts the first octet
  // first on any host.
  std::memcpy(octets.data(), &networkOrderAddress, octets.size());
  return static_cast<std::uint32_t>(octets[0]) | static_cast<std::uint32_t>(octets[1]) << 8 |
         static_cast<std::uint32_t>(octets[2]) << 16 | static_cast<std::uint32_t>(octets[3]) << 24;
}

void SortAnswers(std::vector<TDiscoveredPLC>& answers) {
  std::stable_sort(answers.begin(), answers.end(), [](const TDiscoveredPLC& a, const TDiscoveredPLC& b) {
    return AddressOrderKey(a.ipAddress) < AddressOrderKey(b.ipAddress);
  });
}

}  // namespace corvane
