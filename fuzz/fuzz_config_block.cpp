// The configuration block comes from the controller: any bytes must be checked without reading past
// them, and only a sound block may leave interfaces behind.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "discovery/NetworkConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvane::NetworkConfig config;
  config.count = -1;
  const corvane::ConfigBlockCheck check = corvane::DecodeConfigBlock(data, size, config);
  if (check.verdict != corvane::ConfigBlockVerdict::Sound) {
    if (!(config == corvane::NetworkConfig{})) std::abort();
    if (check.reason == nullptr || check.reason[0] == '\0') std::abort();
    return 0;
  }
  // A sound block has its head, a checksum word inside the bytes and a count no record can exceed.
  if (size < 6 || data[2] != 2 || (data[3] != 1 && data[3] != 2)) std::abort();
  const std::size_t checked = (std::size_t{data[0]} << 8) | data[1];
  if (checked + 2 > size) std::abort();
  if (config.count < 0 || config.count > 255) std::abort();
  for (std::size_t i = static_cast<std::size_t>(config.count); i < corvane::kMaxNetworkInterfaces; ++i) {
    if (!(config.entries[i] == corvane::NetworkInterfaceEntry{})) std::abort();
  }
  return 0;
}
