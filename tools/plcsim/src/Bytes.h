/*
 * Reads and writes fixed-width integers in big- or little-endian order at a raw pointer, appends
 * little-endian words to a byte vector, and renders bytes as uppercase hex. No function checks
 * bounds, so callers must supply enough bytes.
 */
#pragma once
// Byte-order helpers. The wire mixes orders: memory addresses, information blocks and the frame length
// are big-endian; the datagram sequence number, scratchpad addresses and file-service numbers little-endian.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plcsim {

using Bytes = std::vector<uint8_t>;

inline uint16_t GetU16BE(const uint8_t* p) {
  // Each byte is promoted to int before shifting, so the high byte survives; for example, bytes 12
  // 34 give 0x1234.
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t GetU32BE(const uint8_t* p) {
  // Each byte is widened to uint32_t before shifting, so a shift by 24 stays unsigned and cannot
  // overflow a signed int.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline uint16_t GetU16LE(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetU32LE(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

inline void PutU16BE(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void PutU32BE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline void PutU32LE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline void AppendU32LE(Bytes& out, uint32_t v) {
  // Pushes the lowest byte first: 0x11223344 appends 44 33 22 11.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

inline std::string ToHex(const uint8_t* data, size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    // Writes two digits per byte, high nibble first, with no separators, so 0x3A becomes "3A"; n
    // of zero gives an empty text.
    text.push_back(kDigits[data[i] >> 4]);
    text.push_back(kDigits[data[i] & 0x0F]);
  }
  return text;
}

}  // namespace plcsim
