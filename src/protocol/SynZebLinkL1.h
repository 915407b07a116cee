#pragma once
// Layer 1: identification of a controller and its basic services (memory and configuration access,
// clock, commands, status word, link probe). Failures leave a code in Layer1Error.
#include "protocol/Blocks.h"
#include "protocol/SynPlcCom.h"

namespace corvane {

class TSynZebLinkL1 : public TSynPlcCom {
 public:
  TSynZebLinkL1() = default;
  ~TSynZebLinkL1() override;

  // Mask bits: 1 identity block, 2 program header, 4 memory sizes, 8 region table, 16 aux table.
  bool Identify(int mask = 255);
  bool ReadIdentTexts(IdentTexts& texts);
  bool ReadMemory(uint32_t address, uint32_t count, uint8_t* buffer);
  bool WriteMemory(uint32_t address, uint32_t count, const uint8_t* data);
  bool StoreConfig(uint32_t address, uint32_t count, const uint8_t* data, bool verify);
  bool ReadConfig(uint32_t address, uint32_t count, uint8_t* buffer);
  bool SetClock(int year, int month, int day, int hour, int minute, int second, int weekday);
  bool SendCommand(uint16_t word);
  bool ReadStatusWord(uint16_t& word);
  bool Ping();
  // Any amount of memory in requests of 220 bytes at consecutive addresses (services 2 and 3), with
  // progress operation 2 or 3 and the stop byte looked at before each request. Failure: 3117 / 3118
  // (and LastError 3019 when stopped).
  bool ReadMemoryBlock(uint32_t address, uint32_t count, uint8_t* buffer);
  bool WriteMemoryBlock(uint32_t address, uint32_t count, const uint8_t* data);

  char SeriesLetter() const { return IdentityBlock.seriesLetter; }
  bool IsExtendedSeries() const { return IsExtendedSeriesLetter(SeriesLetter()); }
  uint32_t MaxProgramSize() const;

  struct IdentityBlock IdentityBlock;
  struct ProgramHeader ProgramHeader;
  struct MemorySizes MemorySizes;
  struct RegionTable RegionTable;
  struct AuxRegionTable AuxRegionTable;
  uint8_t HeaderValid = 0;
  uint32_t Layer1Error = 0;
  // Pause between tries of the identity block.
  int IdentifyRetryPauseMs = 1000;

 protected:
  // Reads and checks the program header at the program base (the header step of Identify).
  bool ReadProgramHeader();

 private:
  bool IdentifyOwn(int mask);
  bool ReadIdentityBlock();
  bool AccessCheck(uint32_t count, uint32_t maxCount, uint32_t failure);
};

inline constexpr uint16_t kCommandColdRestart = 0x0099;
inline constexpr uint16_t kCommandHotRestart = 0x0089;
inline constexpr uint16_t kCommandRun = 0x0081;
inline constexpr uint16_t kCommandHalt = 0x0041;
inline constexpr uint16_t kCommandProgramEeprom = 0x0140;

}  // namespace corvane
