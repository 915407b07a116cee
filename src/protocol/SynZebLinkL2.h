#pragma once
// Layer 2: program information, data descriptor, status block, the EEPROM switch and the clock from
// the PC. Failures leave a code in Layer2Error.
#include <cstdint>

#include "protocol/SynZebLinkL1.h"

namespace corvane {

struct ClockSent {
  uint8_t time[4] = {};  // minute, hour, hundredths of a second, second
  uint32_t year = 0;
  uint8_t day = 0;
  uint8_t month = 0;
};

struct StatusBlockWords {
  uint8_t bytes[kStatusBlockLength] = {};
  uint16_t Word(int index) const {
    return static_cast<uint16_t>((bytes[2 * index] << 8) | bytes[2 * index + 1]);
  }
  bool Running() const { return (bytes[3] & 0x80) != 0; }
  bool EepromProgramming() const { return (bytes[2] & 0x01) != 0; }
};

class TSynZebLinkL2 : public TSynZebLinkL1 {
 public:
  bool ReadProgramInfo(uint8_t* buffer);                       // 55 bytes
  bool ReadDataDescriptor(uint8_t* buffer, uint32_t& length);  // up to 255 bytes
  bool ReadRemanentSize(uint32_t& size);
  bool SetClockFromPc(ClockSent* sent = nullptr);
  bool SendCommand(uint16_t word);
  bool ReadStatusWord(uint16_t& word);
  bool ReadStatusBlock(StatusBlockWords& block);
  bool SetEepromEnabled(bool on);
  uint32_t ProgramSize() const;

  uint32_t Layer2Error = 0;
  // Bounds of the status-word polling after the EEPROM switch was stored.
  int EepromSettleMs = 500;
  int EepromStatusAttempts = 10;
};

inline constexpr uint32_t kConfigBlockAddress = 0x700100;
inline constexpr uint32_t kConfigStoreAddress = 0x700000;
inline constexpr uint32_t kConfigBlockLength = 230;

// Locates the EEPROM switch in a configuration block: the record walk from offset 4 must stay inside
// `length` bytes. Returns the offset of the switch byte, or -1.
int FindEepromSwitch(const uint8_t* block, std::size_t length);

}  // namespace corvane
