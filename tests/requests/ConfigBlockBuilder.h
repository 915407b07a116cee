#pragma once
// Builds configuration blocks for the tests: head, records, end record and checksum, padded to the
// 240 bytes the client reads. Tests then spoil single bytes of a sound block.
#include <arpa/inet.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::test {

struct BlockRecord {
  uint8_t type = 0;
  uint8_t count = 0;
  uint8_t size = 0;
  std::vector<uint8_t> data;  // count x size bytes
};

struct InterfaceText {
  std::string address, mask, gateway;
};

inline void PutAddress(std::vector<uint8_t>& out, const std::string& text) {
  in_addr a{};
  inet_pton(AF_INET, text.c_str(), &a);
  const auto* p = reinterpret_cast<const uint8_t*>(&a.s_addr);
  out.insert(out.end(), p, p + 4);
}

inline BlockRecord InterfaceRecord(const std::vector<InterfaceText>& interfaces) {
  BlockRecord record{0x02, static_cast<uint8_t>(interfaces.size()), 20, {}};
  for (const InterfaceText& i : interfaces) {
    PutAddress(record.data, i.address);
    PutAddress(record.data, i.mask);
    PutAddress(record.data, i.gateway);
    record.data.insert(record.data.end(), 8, 0xAB);  // not read
  }
  return record;
}

inline uint16_t Sum16(const std::vector<uint8_t>& block, std::size_t n) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < n && i < block.size(); ++i) sum += block[i];
  return static_cast<uint16_t>(sum);
}

// Writes the checksum of bytes 0 to L-1 at offset L (L taken from the block's head).
inline void Reseal(std::vector<uint8_t>& block) {
  const std::size_t l = (std::size_t{block[0]} << 8) | block[1];
  if (l + 2 > block.size()) return;
  const uint16_t sum = Sum16(block, l);
  block[l] = static_cast<uint8_t>(sum >> 8);
  block[l + 1] = static_cast<uint8_t>(sum);
}

inline std::vector<uint8_t> BuildBlock(const std::vector<BlockRecord>& records, uint8_t version = 2,
                                       std::size_t total = 240) {
  std::vector<uint8_t> block = {0, 0, 2, version};
  for (const BlockRecord& r : records) {
    block.insert(block.end(), {r.type, r.count, r.size, 0});
    block.insert(block.end(), r.data.begin(), r.data.end());
  }
  block.insert(block.end(), {0xFF, 0x00});
  const std::size_t l = block.size();
  block[0] = static_cast<uint8_t>(l >> 8);
  block[1] = static_cast<uint8_t>(l);
  block.insert(block.end(), {0, 0});
  if (block.size() < total) block.resize(total, 0);
  Reseal(block);
  return block;
}

// A block like the controllers send: a general record, the EEPROM switch, the interfaces.
inline std::vector<uint8_t> TypicalBlock(const std::vector<InterfaceText>& interfaces, uint8_t version = 2) {
  return BuildBlock({{0x01, 1, 4, {0, 1, 0, 0}}, {0x11, 1, 2, {0x7F, 0}}, InterfaceRecord(interfaces)},
                    version);
}

}  // namespace corvane::test
