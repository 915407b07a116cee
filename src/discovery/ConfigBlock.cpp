#include <cstring>

#include "discovery/NetworkConfig.h"

namespace corvane {
namespace {

constexpr std::size_t kRecordHead = 4;
constexpr std::size_t kInterfaceItem = 20;
constexpr std::uint8_t kFormat = 2;
constexpr std::uint8_t kRecordInterfaces = 0x02;
constexpr std::uint8_t kRecordEnd = 0xFF;

std::uint16_t Be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t TakeAddress(const std::uint8_t* p) {
  std::uint32_t value = 0;
  std::memcpy(&value, p, sizeof value);  // stays in network order
  return value;
}

// Walks the record chain from offset 4 until a record of `type` or the end record. Returns the offset
// of the record found, or -1 when the end record comes first or a head would leave the bytes.
// `endReached` tells the two failures apart.
long FindRecord(const std::uint8_t* block, std::size_t length, std::uint8_t type, bool& endReached) {
  endReached = false;
  std::size_t at = kRecordHead;
  // Every record is at least its head long, so the walk always moves on and ends.
  while (at + kRecordHead <= length) {
    if (block[at] == type) return static_cast<long>(at);
    if (block[at] == kRecordEnd) {
      endReached = true;
      return -1;
    }
    at += kRecordHead + std::size_t{block[at + 1]} * block[at + 2];
  }
  return -1;
}

ConfigBlockCheck Refused(ConfigBlockVerdict verdict, const char* reason) {
  return {verdict, reason};
}

}  // namespace

ConfigBlockCheck DecodeConfigBlock(const std::uint8_t* block, std::size_t length, NetworkConfig& config) {
  config = NetworkConfig{};
  if (block == nullptr || length < kRecordHead)
    return Refused(ConfigBlockVerdict::BlockBad, "block too short");

  // The checksum word itself must lie inside the bytes read, and it must not overlap the block's own
  // head (a length of 0 would otherwise "check" over nothing).
  const std::size_t checked = Be16(block);
  if (checked < kRecordHead || checked + 2 > length)
    return Refused(ConfigBlockVerdict::BlockBad, "length field outside the block");
  if (block[2] != kFormat) return Refused(ConfigBlockVerdict::BlockBad, "format is not 2");
  if (block[3] != 1 && block[3] != 2) return Refused(ConfigBlockVerdict::BlockBad, "version is not 1 or 2");

  bool endReached = false;
  if (FindRecord(block, length, kRecordEnd, endReached) < 0)
    return Refused(ConfigBlockVerdict::BlockBad, "record chain leaves the block");

  unsigned sum = 0;
  for (std::size_t i = 0; i < checked; ++i) sum += block[i];
  if (Be16(block + checked) != static_cast<std::uint16_t>(sum))
    return Refused(ConfigBlockVerdict::BlockBad, "checksum wrong");

  const long found = FindRecord(block, length, kRecordInterfaces, endReached);
  if (found < 0) return Refused(ConfigBlockVerdict::InterfacesBad, "no interface record");
  const std::size_t record = static_cast<std::size_t>(found);
  const std::size_t reported = block[record + 1];
  const std::size_t kept = reported < kMaxNetworkInterfaces ? reported : kMaxNetworkInterfaces;
  if (record + kRecordHead + kept * kInterfaceItem > length)
    return Refused(ConfigBlockVerdict::InterfacesBad, "interface items leave the block");

  config.count = static_cast<std::int32_t>(reported);
  for (std::size_t i = 0; i < kept; ++i) {
    const std::uint8_t* item = block + record + kRecordHead + i * kInterfaceItem;
    config.entries[i] = {TakeAddress(item), TakeAddress(item + 4), TakeAddress(item + 8)};
  }
  return {ConfigBlockVerdict::Sound, ""};
}

}  // namespace corvane
