#pragma once
// One controller that answered a scan or an address search.

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

struct TDiscoveredPLC {
  // Longest texts the answer record keeps; longer texts in an answer are cut to these.
  static constexpr std::size_t kCpuTypeMax = 15;
  static constexpr std::size_t kIdentText3Max = 7;
  static constexpr std::size_t kFirmwareVersionMax = 7;

  std::uint32_t ipAddress = 0;  // source of the answer, network byte order (as in in_addr::s_addr)
  std::string cpuType;          // first text, trailing blanks removed; names the tile picture
  std::string identText3;       // third text; kept, never shown
  std::string firmwareVersion;  // fourth text; shown in operation titles as " FW" + text
};

// "a.b.c.d" for an address in network byte order.
std::string DottedAddress(std::uint32_t networkOrderAddress);

}  // namespace corvane
