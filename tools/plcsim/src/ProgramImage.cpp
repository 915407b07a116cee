/*
 * Builds the bytes of a synthetic program from a short description and reads its size back out of
 * a header. BuildProgram checks the description against the series limits and splits the code size
 * into header words 6, 8 and 38. It then fills the code with deterministic pseudo-random bytes,
 * writes the header with its check word at offset 40, the text fields of the program information
 * at offset 42, and the data descriptor at offset 98. HeaderValid and ProgramSizeFromHeader read
 * such a header back, and ProgramSizeFromHeader gives 0 for an invalid one.
 */
#include "ProgramImage.h"

#include <cstring>

#include "Crc16.h"
#include "SeriesRules.h"

namespace plcsim {
namespace {

// Deterministic filler so a program read back can be compared byte for byte with what was built.
void Fill(uint8_t* p, size_t n, uint32_t seed) {
  // A xorshift state of zero would stay zero forever and give all-zero bytes, so a zero seed is
  // replaced.
  uint32_t x = seed ? seed : 0x9E3779B9u;
  for (size_t i = 0; i < n; ++i) {
    // One xorshift32 step per byte; the top byte of the state becomes the output.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    p[i] = static_cast<uint8_t>(x >> 24);
  }
}

// The width counts one terminating byte, so name (width 17) takes at most 16 characters; the bytes
// after the text stay 0 because the code buffer was zeroed.
bool PutText(uint8_t* field, size_t width, const std::string& text, const char* what, std::string& error) {
  if (text.size() >= width) {
    error = std::string("program ") + what + " \"" + text + "\" is longer than " + std::to_string(width - 1) +
            " characters";
    return false;
  }
  std::memcpy(field, text.data(), text.size());
  return true;
}

}  // namespace

bool HeaderValid(const uint8_t* header) {
  // Word 0 must equal the header length, 42.
  if (GetU16BE(header) != kHeaderLength) return false;
  uint8_t copy[kHeaderLength];
  std::memcpy(copy, header, kHeaderLength);
  // The upper four bits of byte 12 are cleared before the check, so those bits can change without
  // invalidating the header; BuildProgram writes them as zero when it computes the check word.
  copy[12] &= 0x0F;
  return Crc16(copy, kHeaderLength) == 0;
}

uint32_t ProgramSizeFromHeader(char series, const uint8_t* header) {
  if (!HeaderValid(header)) return 0;
  // Example for series 'G' (table memory, word 8 in 16-byte units): w6 = 0x8000, w8 = 0x10 and w38
  // = 0x100 give 0x100 + 0x8000 + 0x100 = 0x8200.
  const uint32_t w6 = GetU16BE(header + 6);
  const uint32_t w8 = GetU16BE(header + 8);
  const uint32_t w38 = GetU16BE(header + 38);
  // Without table memory, BuildProgram stores the code size itself in word 38.
  if (!HasTableMemory(series)) return w38;
  return w38 + w6 + (ProgramSizeWord8In16ByteUnits(series) ? w8 * 16 : w8);
}

std::string BuildProgram(char series, const ProgramDescription& d, const std::string& targetDefault,
                         uint32_t maxProgramSize, uint32_t tableCapacity, ProgramBytes& out) {
  std::string error;
  // A series with no rule (width 0) is treated as a 4-byte width.
  const int width = RemanentSizeWidth(series) ? RemanentSizeWidth(series) : 4;
  // The descriptor must reach past the remanent size at offset 18, so width 2 needs at least 20
  // bytes.
  const size_t minDescriptor = 18 + static_cast<size_t>(width);
  if (d.descriptorLength < minDescriptor) {
    return "program descriptorLength must be at least " + std::to_string(minDescriptor);
  }
  // The code must hold the header, the program information and the whole descriptor.
  const size_t minCode = kDescriptorOffset + d.descriptorLength;
  if (d.codeSize < minCode) return "program codeSize must be at least " + std::to_string(minCode);
  if (d.codeSize > maxProgramSize) {
    return "program codeSize " + std::to_string(d.codeSize) + " exceeds the program memory of " +
           std::to_string(maxProgramSize) + " bytes";
  }
  if (!HasTableMemory(series) && d.tableSize != 0) return "series has no table memory, tableSize must be 0";
  if (d.tableSize > tableCapacity) return "program tableSize exceeds the table memory";
  if (width == 2 && d.remanentSize > 0xFFFF)
    return "program remanentSize does not fit 16 bits for this series";

  // Code size in the header: word 6 plus word 8, where word 8 counts 16-byte units for some series.
  uint32_t w6 = 0, w8 = 0, w38 = 0;
  if (HasTableMemory(series)) {
    w38 = d.tableSize;
    if (CodeWord8In16ByteUnits(series)) {
      // Example codeSize 0x12345: w6 starts at 0x8000, the rest 0xA345 leaves 5 over a multiple of
      // 16, so w6 = 0x8005 and w8 = 0xA340 / 16 = 0xA34, and 0x8005 + 16 * 0xA34 = 0x12345
      // exactly.
      w6 = d.codeSize < 0x8000 ? d.codeSize : 0x8000;
      w6 += (d.codeSize - w6) % 16;
      w8 = (d.codeSize - w6) / 16;
    } else {
      // In byte units word 6 takes up to 0xFFFF and word 8 takes the rest.
      w6 = d.codeSize < 0xFFFF ? d.codeSize : 0xFFFF;
      w8 = d.codeSize - w6;
    }
    // Either word over 16 bits could not be stored by the 16-bit puts below.
    if (w8 > 0xFFFF || w6 > 0xFFFF) return "program codeSize cannot be expressed in the header";
  } else {
    if (d.codeSize > 0xFFFF) return "program codeSize does not fit the header for this series";
    w6 = d.codeSize;
    w38 = d.codeSize;
  }

  // Zeroed first, so header words that are not written and the tails of the text fields stay 0.
  out.code.assign(d.codeSize, 0);
  uint8_t* code = out.code.data();
  // Seeding from the name's CRC makes the same name always produce the same filler.
  const uint32_t seed = Crc16(reinterpret_cast<const uint8_t*>(d.name.data()), d.name.size()) * 2654435761u;
  Fill(code + minCode, d.codeSize - minCode, seed);

  PutU16BE(code + 0, kHeaderLength);
  PutU16BE(code + 2, kProgramInfoOffset);
  PutU16BE(code + 6, static_cast<uint16_t>(w6));
  PutU16BE(code + 8, static_cast<uint16_t>(w8));
  PutU16BE(code + 12, static_cast<uint16_t>(d.flags & 0x0FFF));
  PutU16BE(code + 18, kDescriptorOffset);
  PutU16BE(code + 20, d.descriptorLength);
  PutU16BE(code + 38, static_cast<uint16_t>(w38));
  // The check word covers bytes 0..39 and is written after every header word, because a later
  // header change would invalidate it.
  PutU16BE(code + 40, Crc16(code, 40));

  uint8_t* info = code + kProgramInfoOffset;
  // The default is cut to 7 characters so that it fits the 8-byte target field.
  const std::string target = d.target.empty() ? targetDefault.substr(0, 7) : d.target;
  // Stops at the first text that is too long; out.code is then left partly written.
  if (!PutText(info + 0, 17, d.name, "name", error) || !PutText(info + 17, 4, d.version, "version", error) ||
      !PutText(info + 21, 8, d.compiler, "compiler", error) ||
      !PutText(info + 29, 8, target, "target", error) || !PutText(info + 37, 9, d.date, "date", error) ||
      !PutText(info + 46, 9, d.time, "time", error)) {
    return error;
  }

  uint8_t* descriptor = code + kDescriptorOffset;
  // Pattern bytes 0xD0 + i (wrapping past 0xFF) fill the descriptor, and the remanent size then
  // overwrites offset 18.
  for (size_t i = 0; i < d.descriptorLength; ++i) descriptor[i] = static_cast<uint8_t>(0xD0 + i);
  if (width == 2) {
    PutU16BE(descriptor + 18, static_cast<uint16_t>(d.remanentSize));
  } else {
    PutU32BE(descriptor + 18, d.remanentSize);
  }

  out.tables.assign(d.tableSize, 0);
  // A different seed keeps the table bytes from repeating the code filler.
  Fill(out.tables.data(), out.tables.size(), seed ^ 0x5A5A5A5Au);
  return {};
}

}  // namespace plcsim
