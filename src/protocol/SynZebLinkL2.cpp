/*
 * Implements layer 2 of the link on top of layer 1's cached identity block and program header.
 * Program information and the data descriptor are read at offsets that header words give from the
 * program base (identity entry 0), so both need an Identify that found a valid header. The
 * remanent size is then taken from the descriptor. The EEPROM switch is changed by rereading the
 * configuration block, patching one byte and its checksum, storing it and polling the status word.
 * Command and status-word calls wrap layer 1 so that failures also leave a code in Layer2Error.
 */
#include "protocol/SynZebLinkL2.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "protocol/ByteOrder.h"
#include "protocol/ErrorCodes.h"

namespace corvane {
namespace {

constexpr uint32_t kDescriptorFirstPart = 235;
constexpr uint8_t kEepromSwitchRecord = 0x11;
constexpr uint8_t kEepromOn = 0x89;
constexpr uint8_t kEepromOff = 0x7F;

}  // namespace

bool TSynZebLinkL2::ReadProgramInfo(uint8_t* buffer) {
  if (!HeaderValid) {
    Layer2Error = err::NoProgram;
    return false;
  }
  if (!ReadMemory(IdentityBlock.entries[0].address + ProgramHeader.Word(2), kProgramInfoLength, buffer)) {
    Layer2Error = err::ProgramInfoFailed;
    return false;
  }
  return true;
}

bool TSynZebLinkL2::ReadDataDescriptor(uint8_t* buffer, uint32_t& length) {
  length = 0;
  if (!HeaderValid) {
    Layer2Error = err::NoProgram;
    return false;
  }
  const uint32_t address = IdentityBlock.entries[0].address + ProgramHeader.Word(18);
  // Only the low byte counts, so a descriptor is at most 255 bytes.
  const uint32_t size = ProgramHeader.Word(20) & 0xFF;
  // The descriptor is read in at most two pieces, for example a size of 250 gives 235 bytes at
  // address, then 15 at address + 235.
  const uint32_t first = size <= kDescriptorFirstPart ? size : kDescriptorFirstPart;
  if (size == 0 || !ReadMemory(address, first, buffer) ||
      (size > first && !ReadMemory(address + first, size - first, buffer + first))) {
    Layer2Error = err::DataDescriptorFailed;
    return false;
  }
  length = size;
  return true;
}

bool TSynZebLinkL2::ReadRemanentSize(uint32_t& size) {
  size = 0;
  // 256 bytes hold the largest descriptor of 255.
  uint8_t descriptor[256];
  uint32_t length = 0;
  if (!ReadDataDescriptor(descriptor, length)) {
    Layer2Error = err::DataDescriptorFailed;
    return false;
  }
  switch (SeriesLetter()) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'E':
    case 'G':
    case 'M':
    case 'S':
      if (length < 20) break;
      // These series hold a 16-bit size at offset 18, so the descriptor needs at least 20 bytes.
      size = wire::Be16(descriptor + 18);
      return true;
    case 'H':
    case 'K':
    case 'L':
      if (length < 22) break;
      // These series hold a 32-bit size at offset 18, which needs 22 bytes.
      size = wire::Be32(descriptor + 18);
      return true;
    default:
      break;
  }
  // Unknown series and descriptors too short for their series end here.
  Layer2Error = err::DataDescriptorFailed;
  return false;
}

bool TSynZebLinkL2::SetClockFromPc(ClockSent* sent) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  const int year = local.tm_year + 1900;
  // Sunday, which is 0 in tm_wday, is sent as 7, so the week runs from Monday 1 to Sunday 7.
  const int weekday = local.tm_wday == 0 ? 7 : local.tm_wday;
  // The record is filled before the clock is sent, so it holds the PC time even when sending
  // fails.
  if (sent != nullptr) {
    sent->time[0] = static_cast<uint8_t>(local.tm_min);
    sent->time[1] = static_cast<uint8_t>(local.tm_hour);
    // Nanoseconds down to hundredths of a second, for example 456000000 ns gives 45.
    sent->time[2] = static_cast<uint8_t>(now.tv_nsec / 10000000);
    sent->time[3] = static_cast<uint8_t>(local.tm_sec);
    sent->year = static_cast<uint32_t>(year);
    sent->day = static_cast<uint8_t>(local.tm_mday);
    sent->month = static_cast<uint8_t>(local.tm_mon + 1);
  }
  if (!SetClock(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, weekday)) {
    Layer2Error = err::L2ClockFailed;
    return false;
  }
  return true;
}

bool TSynZebLinkL2::SendCommand(uint16_t word) {
  if (!TSynZebLinkL1::SendCommand(word)) {
    Layer2Error = err::L2CommandFailed;
    return false;
  }
  return true;
}

bool TSynZebLinkL2::ReadStatusWord(uint16_t& word) {
  if (!TSynZebLinkL1::ReadStatusWord(word)) {
    Layer2Error = err::L2StatusWordFailed;
    return false;
  }
  return true;
}

bool TSynZebLinkL2::ReadStatusBlock(StatusBlockWords& block) {
  if (!ReadMemory(IdentityBlock.entries[6].address, kStatusBlockLength, block.bytes)) {
    Layer2Error = err::StatusBlockFailed;
    return false;
  }
  return true;
}

int FindEepromSwitch(const uint8_t* block, std::size_t length) {
  // Each record: type, count, size, one more byte, then count * size data bytes.
  std::size_t offset = 4;
  while (offset + 4 <= length) {
    // Each record is 4 header bytes plus count times size data bytes, for example count 2 and size
    // 3 at offset 4 put the next record at 14.
    const std::size_t dataLength = std::size_t{block[offset + 1]} * block[offset + 2];
    if (block[offset] == kEepromSwitchRecord)
      return dataLength > 0 && offset + 5 <= length ? static_cast<int>(offset + 4) : -1;
    offset += 4 + dataLength;
  }
  return -1;
}

bool TSynZebLinkL2::SetEepromEnabled(bool on) {
  if (!IsExtendedSeries()) return false;
  uint8_t block[kConfigBlockLength];
  if (!ReadConfig(kConfigBlockAddress, kConfigBlockLength, block)) return false;
  // The first word of the block gives the offset of the checksum, which ends the stored part.
  const uint32_t checksumOffset = wire::Be16(block);
  // The checksum word and the stored part must lie inside what was read.
  if (checksumOffset + 2 > kConfigBlockLength) return false;
  const int switchOffset = FindEepromSwitch(block, kConfigBlockLength);
  // A switch outside the stored part would leave a checksum that no longer matches the block.
  if (switchOffset < 0 || static_cast<uint32_t>(switchOffset) >= checksumOffset) return false;

  const uint8_t old = block[switchOffset];
  const uint8_t wanted = on ? kEepromOn : kEepromOff;
  block[switchOffset] = wanted;
  const uint16_t checksum = wire::Be16(block + checksumOffset);
  // The checksum is a 16-bit sum, so it is adjusted by the change alone, for example 0x7F to 0x89
  // adds 10.
  wire::PutBe16(block + checksumOffset, static_cast<uint16_t>(checksum + wanted - old));
  // The block is stored at a different address than it was read from, up to and including the
  // checksum, without read-back verification.
  if (!StoreConfig(kConfigStoreAddress, checksumOffset + 2, block, false)) return false;

  std::this_thread::sleep_for(std::chrono::milliseconds(EepromSettleMs));
  for (int attempt = 0; attempt < EepromStatusAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(EepromSettleMs));
    uint16_t status = 0;
    // The first successful read decides: bit 15 set means the EEPROM is enabled. Each failed read
    // waits EepromSettleMs again, up to EepromStatusAttempts tries.
    if (ReadStatusWord(status)) return ((status & 0x8000) != 0) == on;
  }
  return false;
}

uint32_t TSynZebLinkL2::ProgramSize() const {
  // Series without table memory report only this word.
  const uint32_t tables = ProgramHeader.Word(38);
  if (!HasTableMemory(SeriesLetter())) return tables;
  const char series = SeriesLetter();
  // For G and K this word counts 16-byte units, for example words 38, 6 and 8 of 256, 8192 and 16
  // give 256 + 8192 + 256 = 8704.
  const uint32_t second = ProgramHeader.Word(8) * ((series == 'G' || series == 'K') ? 16u : 1u);
  return tables + ProgramHeader.Word(6) + second;
}

}  // namespace corvane
