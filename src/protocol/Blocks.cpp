/*
 * Decodes the controller's information blocks from big-endian reply bytes and holds the series
 * rules those blocks depend on. The identity, program-header and text decoders refuse input that
 * fails a length field, a bound or a CRC. The table decoders read fixed offsets without checks.
 * DecodeMemorySizes multiplies some sizes by 1024 for the series that ScalesMemorySizes selects.
 */
#include "protocol/Blocks.h"

#include <cstring>

#include "protocol/ByteOrder.h"
#include "protocol/Crc16.h"

namespace corvane {

using wire::Be16;
using wire::Be32;

bool IsExtendedSeriesLetter(char series) {
  // The zero check is needed because strchr also finds the terminating zero; 'C' counts as
  // extended and 'B' does not.
  return series != 0 && std::strchr("ABDEMS", series) == nullptr;
}
bool HasTableMemory(char series) {
  return series == 'B' || IsExtendedSeriesLetter(series);
}
bool ScalesMemorySizes(char series) {
  return IsExtendedSeriesLetter(series) && series != 'C' && series != 'G';
}

bool DecodeIdentityBlock(const uint8_t* reply, std::size_t length, IdentityBlock& block) {
  if (length < kIdentityBlockLength || reply[0] != kIdentityBlockLength) return false;
  // The CRC over all 68 bytes, its own two bytes included, must come out 0.
  if (Crc16(reply, kIdentityBlockLength) != 0) return false;
  IdentityBlock decoded;
  decoded.length = reply[0];
  decoded.seriesLetter = static_cast<char>(reply[11]);
  for (int i = 0; i < 8; ++i) {
    // Eight six-byte entries, each an address followed by a length, start at byte 18 and end at
    // byte 66, where the CRC starts.
    decoded.entries[i].address = Be32(reply + 18 + 6 * i);
    decoded.entries[i].length = Be16(reply + 22 + 6 * i);
  }
  decoded.crc = Be16(reply + 66);
  if (!HasTableMemory(decoded.seriesLetter)) decoded.entries[7] = MemoryEntry{};
  block = decoded;
  return true;
}

bool CheckProgramHeader(uint8_t* bytes, ProgramHeader& header) {
  bytes[12] &= 0x0F;
  // The header is cleared first, so a failed check leaves it all zero.
  header = ProgramHeader{};
  if (Be16(bytes) != kProgramHeaderLength || Crc16(bytes, kProgramHeaderLength) != 0) return false;
  for (int i = 0; i < 21; ++i) header.words[i] = Be16(bytes + 2 * i);
  return true;
}

void DecodeMemorySizes(const uint8_t* b, char series, MemorySizes& sizes) {
  uint32_t* v = sizes.values;
  v[0] = Be32(b);
  for (int i = 0; i < 11; ++i) v[1 + i] = Be16(b + 4 + 2 * i);
  v[12] = Be32(b + 26);
  v[13] = Be16(b + 30);
  v[14] = Be32(b + 32);
  v[15] = Be16(b + 36);
  v[16] = Be32(b + 38);
  v[17] = Be32(b + 42);
  v[18] = Be32(b + 46);
  v[19] = Be16(b + 50);
  v[20] = Be32(b + 52);
  v[21] = Be16(b + 56);
  if (ScalesMemorySizes(series)) {
    // Only the listed 16-bit fields are scaled: for series 'F' a register-area value of 4 becomes
    // 4096, while for 'C' it stays 4.
    for (int i = 1; i <= 11; ++i) v[i] *= 1024;
    v[13] *= 1024;
    v[15] *= 1024;
  }
}

void DecodeRegionTable(const uint8_t* b, RegionTable& table) {
  table.head = Be16(b);
  for (int i = 0; i < 20; ++i) table.regions[i] = {Be32(b + 2 + 6 * i), Be16(b + 6 + 6 * i)};
}

void DecodeAuxRegionTable(const uint8_t* b, AuxRegionTable& table) {
  for (int i = 0; i < 5; ++i) table.regions[i] = {Be32(b + 6 * i), Be16(b + 4 + 6 * i)};
}

std::string IdentTexts::Text(int index) const {
  const char* fields[4] = {text1, text2, text3, text4};
  const std::size_t sizes[4] = {sizeof text1, sizeof text2, sizeof text3, sizeof text4};
  if (index < 0 || index > 3) return {};
  // The length byte is capped at the field's size, and the text ends at its first zero byte.
  const std::size_t n = lengths[index] < sizes[index] ? lengths[index] : sizes[index];
  return std::string(fields[index], strnlen(fields[index], n));
}

ProgramInfoTexts DecodeProgramInfo(const uint8_t* bytes) {
  auto field = [bytes](std::size_t offset, std::size_t width) {
    const char* text = reinterpret_cast<const char*>(bytes + offset);
    // A field filled to its full width without a zero byte still gives a text of that width.
    return std::string(text, strnlen(text, width));
  };
  return {field(0, 17), field(17, 4), field(21, 8), field(29, 8), field(37, 9), field(46, 9)};
}

bool DecodeIdentTexts(const uint8_t* reply, std::size_t length, IdentTexts& texts) {
  // Cleared first, so a refused reply leaves no texts behind.
  texts = IdentTexts{};
  if (length < 4) return false;
  IdentTexts decoded;
  char* fields[4] = {decoded.text1, decoded.text2, decoded.text3, decoded.text4};
  const std::size_t sizes[4] = {sizeof decoded.text1, sizeof decoded.text2, sizeof decoded.text3,
                                sizeof decoded.text4};
  for (int i = 0; i < 4; ++i) decoded.lengths[i] = reply[i];
  // A controller in its boot loader counts one byte too many for its first text.
  if (decoded.lengths[0] >= 4 && length >= 8 && std::memcmp(reply + 4, "BOOT", 4) == 0) --decoded.lengths[0];
  std::size_t offset = 4;
  for (int i = 0; i < 4; ++i) {
    const std::size_t n = decoded.lengths[i];
    // Example: lengths 5, 16, 16 and 16 need a reply of 57 bytes, while a length of 17 for text 2
    // is refused.
    if (n > sizes[i] || offset + n > length) return false;
    std::memcpy(fields[i], reply + offset, n);
    offset += n;
  }
  texts = decoded;
  return true;
}

}  // namespace corvane
