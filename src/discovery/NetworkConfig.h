#pragma once
// The network interfaces a controller reports in its configuration block, and the pure check and
// decoder of that block (bytes in, verdict and interfaces out; no socket, no clock).
//
// Block layout: L (2 bytes, high first) = number of bytes the checksum covers; format (must be 2);
// version (1 or 2); from offset 4 a chain of records, each a 4-byte head (type, item count, item
// size, one unused byte) followed by count x size bytes, ended by a record of type 0xFF; at offset L
// the checksum (2 bytes, high first), the 16-bit sum of bytes 0 to L-1. A record of type 2 lists the
// interfaces, 20 bytes each: address, mask, gateway (4 bytes each, network order), 8 bytes unused.

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvane {

inline constexpr std::size_t kMaxNetworkInterfaces = 4;
// How much of the configuration block ReadNetworkConfig reads and checks.
inline constexpr std::size_t kNetworkConfigReadLength = 240;

struct NetworkInterfaceEntry {
  // IPv4 values in network byte order (as in in_addr::s_addr).
  std::uint32_t address = 0;
  std::uint32_t mask = 0;
  std::uint32_t gateway = 0;
  friend bool operator==(const NetworkInterfaceEntry&, const NetworkInterfaceEntry&) = default;
};

struct NetworkConfig {
  // Entries beyond the reported count (and beyond the fourth) are zero.
  std::array<NetworkInterfaceEntry, kMaxNetworkInterfaces> entries{};
  // How many interfaces the controller reports; only the first four are kept.
  std::int32_t count = 0;
  friend bool operator==(const NetworkConfig&, const NetworkConfig&) = default;
};

enum class ConfigBlockVerdict {
  Sound,
  BlockBad,       // length field, format, version, record chain or checksum
  InterfacesBad,  // no interface record, or its items do not fit the bytes read
};

struct ConfigBlockCheck {
  ConfigBlockVerdict verdict = ConfigBlockVerdict::BlockBad;
  const char* reason = "";  // why the block was refused; empty when sound
};

// Checks `length` bytes of a configuration block (ReadNetworkConfig passes the 240 bytes it read) and,
// when sound, decodes the first interface record into `config`. Never reads past `length`. `config`
// is reset to all zero first, so a refused block leaves nothing half-decoded.
ConfigBlockCheck DecodeConfigBlock(const std::uint8_t* block, std::size_t length, NetworkConfig& config);

}  // namespace corvane
