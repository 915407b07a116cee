#pragma once
// Configuration memory: the configuration block read at 0x700100 (records with the EEPROM switch and the
// network interfaces, closed by a checksum) and the store window at 0x700000 that replaces it.
#include <cstdint>
#include <string>
#include <vector>

#include "Bytes.h"
#include "plcsim/ControllerConfig.h"

namespace plcsim {

inline constexpr uint32_t kConfigBlockAddress = 0x700100;
inline constexpr uint32_t kConfigStoreAddress = 0x700000;
inline constexpr size_t kConfigBlockSize = 256;
inline constexpr uint8_t kRecordEepromSwitch = 0x11;
inline constexpr uint8_t kRecordInterfaces = 0x02;
inline constexpr uint8_t kRecordEnd = 0xFF;
inline constexpr uint8_t kEepromOn = 0x89;
inline constexpr uint8_t kEepromOff = 0x7F;

// Checks a block the way the service tool does within `limit` bytes: checksum offset, format 2,
// version 1 or 2, a record walk that reaches the end record inside the limit, the checksum.
// Empty text when the block is sound.
std::string CheckConfigBlock(const uint8_t* block, size_t limit);
// Offset of the first record of `type` met before the end record within `limit` bytes, or -1.
int FindConfigRecord(const uint8_t* block, size_t limit, uint8_t type);

class ConfigMemory {
 public:
  std::string Build(int version, bool eepromEnabled, const std::vector<NetworkInterface>& interfaces);

  bool Read(uint32_t address, size_t count, Bytes& out) const;
  // A store is accepted only when the resulting block is sound; otherwise the block stays as it was.
  std::string Write(uint32_t address, const uint8_t* data, size_t count);

  bool EepromEnabled() const;
  bool SetEepromSwitch(bool on);
  const Bytes& Block() const { return block_; }
  int StoreCount() const { return stores_; }

 private:
  Bytes block_;
  int stores_ = 0;
};

}  // namespace plcsim
