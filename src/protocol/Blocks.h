#pragma once
// The controller's information blocks as the PC keeps them, with pure decoders from reply bytes.
// Decoders refuse what does not match the layout instead of cutting it.
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

inline constexpr std::size_t kIdentityBlockLength = 68;
inline constexpr std::size_t kProgramHeaderLength = 42;
inline constexpr std::size_t kMemorySizesLength = 58;
inline constexpr std::size_t kRegionTableLength = 122;
inline constexpr std::size_t kAuxRegionTableLength = 30;
inline constexpr std::size_t kStatusBlockLength = 12;
inline constexpr std::size_t kProgramInfoLength = 55;

struct MemoryEntry {
  uint32_t address = 0;
  uint16_t length = 0;
};

struct IdentityBlock {
  uint8_t length = 0;
  char seriesLetter = 0;
  MemoryEntry entries[8];  // entries[0] is entry 1: program memory; entries[7] entry 8: table memory
  uint16_t crc = 0;
};

// Identity block from a service-1 reply: at least 68 bytes, length byte 68, CRC checking.
// Entry 8 is cleared for series without table memory.
bool DecodeIdentityBlock(const uint8_t* reply, std::size_t length, IdentityBlock& block);

struct ProgramHeader {
  uint16_t words[21] = {};  // host order, indexed by byte offset / 2; run-time bits of byte 12 cleared
  uint16_t Word(std::size_t offset) const { return words[offset / 2]; }
};

// True when the 42 bytes hold a valid header (word 0 is 42 and the CRC checks with the upper four
// bits of byte 12 cleared). `bytes` is modified: those bits are cleared in place.
bool CheckProgramHeader(uint8_t* bytes, ProgramHeader& header);

struct MemorySizes {
  uint32_t values[22] = {};
  uint32_t RegisterAreaSize() const { return values[13]; }  // offset 30
  uint32_t DataboxSize() const { return values[17]; }       // offset 42
};
void DecodeMemorySizes(const uint8_t* bytes, char series, MemorySizes& sizes);

struct RegionTable {
  uint16_t head = 0;
  MemoryEntry regions[20];
};
void DecodeRegionTable(const uint8_t* bytes, RegionTable& table);

struct AuxRegionTable {
  MemoryEntry regions[5];
};
void DecodeAuxRegionTable(const uint8_t* bytes, AuxRegionTable& table);

// Four identification texts: type (30-byte field), then three 16-byte fields; text 4 is the firmware.
struct IdentTexts {
  uint8_t lengths[4] = {};
  char text1[30] = {};
  char text2[16] = {};
  char text3[16] = {};
  char text4[16] = {};
  std::string Text(int index) const;  // 0..3
};
// A service-0 reply: four length bytes, then the texts back to back. A text of "BOOT..." has a
// length byte one too large. Texts beyond their fields or the reply are refused.
bool DecodeIdentTexts(const uint8_t* reply, std::size_t length, IdentTexts& texts);

// The six texts of the program information block (55 bytes), each zero-terminated in its field.
struct ProgramInfoTexts {
  std::string name, version, compiler, target, date, time;
};
ProgramInfoTexts DecodeProgramInfo(const uint8_t* bytes);

// Series rules keyed by the series letter.
bool IsExtendedSeriesLetter(char series);
bool HasTableMemory(char series);
bool ScalesMemorySizes(char series);

}  // namespace corvane
