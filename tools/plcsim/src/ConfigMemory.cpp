/*
 * Holds a simulated configuration block and keeps it valid. The block starts with a big-endian
 * length L, a format byte of 2 and a version byte. Records follow, each with four header bytes
 * (type, item count, item size, a spare byte) and count times size item bytes, up to an end
 * record. A 16-bit byte sum of the first L bytes is stored big-endian at L. Build creates such a
 * block, Write accepts a change only if the result still passes CheckConfigBlock, and the EEPROM
 * switch is found by walking the records.
 */
#include "ConfigMemory.h"

#include <arpa/inet.h>

#include <cstring>

namespace plcsim {
namespace {

// The service tool reads 240 bytes for the network check and 230 for the EEPROM switch.
constexpr size_t kCheckLimit = 240;
constexpr size_t kSwitchLimit = 230;

// The sum is cut to 16 bits, so bytes summing to 0x10005 give 0x0005.
uint16_t SumBytes(const uint8_t* p, size_t n) {
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) sum += p[i];
  return static_cast<uint16_t>(sum);
}

bool ParseAddress(const std::string& text, uint8_t out[4]) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  std::memcpy(out, &a.s_addr, 4);  // already network order
  return true;
}

}  // namespace

int FindConfigRecord(const uint8_t* block, size_t limit, uint8_t type) {
  size_t at = 4;
  // Records start at 4, and each step skips its header plus count times size bytes, for example 8
  // for the general record (1 item of 4). The result is -1 at the end record or when a header
  // would cross limit.
  while (at + 4 <= limit) {
    if (block[at] == type) return static_cast<int>(at);
    if (block[at] == kRecordEnd) return -1;
    at += 4 + size_t{block[at + 1]} * block[at + 2];
  }
  return -1;
}

std::string CheckConfigBlock(const uint8_t* block, size_t limit) {
  if (limit < 4) return "block too short";
  const size_t l = GetU16BE(block);
  // The two checksum bytes at l must lie inside limit.
  if (l + 2 > limit) return "checksum offset outside the block";
  if (block[2] != 2) return "format is not 2";
  if (block[3] != 1 && block[3] != 2) return "version is not 1 or 2";
  size_t at = 4;
  while (true) {
    if (at + 4 > limit) return "record walk leaves the block";
    if (block[at] == kRecordEnd) break;
    at += 4 + size_t{block[at + 1]} * block[at + 2];
  }
  if (GetU16BE(block + l) != SumBytes(block, l)) return "checksum wrong";
  return {};
}

std::string ConfigMemory::Build(int version, bool eepromEnabled,
                                const std::vector<NetworkInterface>& interfaces) {
  if (version != 1 && version != 2) return "configVersion must be 1 or 2";
  if (interfaces.size() > 8) return "at most 8 network interfaces";
  block_.assign(kConfigBlockSize, 0);
  uint8_t* b = block_.data();
  b[2] = 2;
  b[3] = static_cast<uint8_t>(version);
  size_t at = 4;
  // A general record first, so that the walk has to step over something before the switch.
  const uint8_t general[] = {0x01, 1, 4, 0, 0x00, 0x01, 0x00, 0x00};
  std::memcpy(b + at, general, sizeof general);
  at += sizeof general;
  const uint8_t eeprom[] = {kRecordEepromSwitch, 1, 2, 0, eepromEnabled ? kEepromOn : kEepromOff, 0};
  std::memcpy(b + at, eeprom, sizeof eeprom);
  at += sizeof eeprom;
  b[at] = kRecordInterfaces;
  b[at + 1] = static_cast<uint8_t>(interfaces.size());
  b[at + 2] = 20;
  at += 4;
  for (size_t i = 0; i < interfaces.size(); ++i) {
    const NetworkInterface& n = interfaces[i];
    if (!ParseAddress(n.address, b + at) || !ParseAddress(n.mask, b + at + 4) ||
        !ParseAddress(n.gateway, b + at + 8)) {
      return "network interface " + std::to_string(i + 1) + " has an address that is not dotted IPv4";
    }
    // Bytes 12..19 of an item: a made-up hardware address, ignored by the service tool.
    const uint8_t mac[] = {0x00, 0x1A, 0x4C, 0x00, 0x00, static_cast<uint8_t>(i + 1), 0, 0};
    std::memcpy(b + at + 12, mac, sizeof mac);
    at += 20;
  }
  b[at] = kRecordEnd;
  b[at + 1] = 0;
  const size_t l = at + 2;
  PutU16BE(b, static_cast<uint16_t>(l));
  PutU16BE(b + l, SumBytes(b, l));
  // Build's result is checked with the same walk that Write uses.
  return CheckConfigBlock(b, kCheckLimit);
}

bool ConfigMemory::Read(uint32_t address, size_t count, Bytes& out) const {
  for (uint32_t base : {kConfigStoreAddress, kConfigBlockAddress}) {
    // Computed in 64 bits so that the address offset plus count cannot wrap; both base addresses
    // map the same block bytes.
    if (address >= base && uint64_t{address} - base + count <= kConfigBlockSize) {
      const size_t off = address - base;
      out.assign(block_.begin() + static_cast<std::ptrdiff_t>(off),
                 block_.begin() + static_cast<std::ptrdiff_t>(off + count));
      return true;
    }
  }
  return false;
}

std::string ConfigMemory::Write(uint32_t address, const uint8_t* data, size_t count) {
  for (uint32_t base : {kConfigStoreAddress, kConfigBlockAddress}) {
    if (address >= base && uint64_t{address} - base + count <= kConfigBlockSize) {
      // The change is made on a copy, so a refused write leaves the block as it was; stores_
      // counts only accepted writes.
      Bytes candidate = block_;
      if (count > 0) std::memcpy(candidate.data() + (address - base), data, count);
      const std::string problem = CheckConfigBlock(candidate.data(), kCheckLimit);
      if (!problem.empty()) return "configuration block refused: " + problem;
      block_ = std::move(candidate);
      ++stores_;
      return {};
    }
  }
  return "configuration address not mapped";
}

bool ConfigMemory::EepromEnabled() const {
  const int at = FindConfigRecord(block_.data(), kSwitchLimit, kRecordEepromSwitch);
  // The switch value is byte 4 of the record, its first item byte; only the first 230 bytes are
  // searched.
  return at >= 0 && static_cast<size_t>(at) + 4 < block_.size() &&
         block_[static_cast<size_t>(at) + 4] == kEepromOn;
}

bool ConfigMemory::SetEepromSwitch(bool on) {
  const int at = FindConfigRecord(block_.data(), kSwitchLimit, kRecordEepromSwitch);
  if (at < 0) return false;
  uint8_t* b = block_.data();
  const size_t l = GetU16BE(b);
  if (l + 2 > block_.size()) return false;
  const uint8_t old = b[at + 4];
  b[at + 4] = on ? kEepromOn : kEepromOff;
  // The stored sum is adjusted by the change in that one byte instead of being summed again; the
  // uint16_t cast wraps it the same way SumBytes does.
  PutU16BE(b + l, static_cast<uint16_t>(GetU16BE(b + l) + b[at + 4] - old));
  return true;
}

}  // namespace plcsim
