/*
 * Implements layer 1 of the controller link on top of the service exchange `Transact`, with each
 * public call building a small request, picking a service number and mapping any failure to one
 * code in Layer1Error. Identify fills the cached IdentityBlock, ProgramHeader, MemorySizes,
 * RegionTable and AuxRegionTable, and later reads use addresses from IdentityBlock entries.
 * Channels whose carriage identifies by peer share one registered owner per address and port, and
 * the other channels copy that owner's cached blocks instead of asking the controller again.
 * Memory and configuration reads and writes share a 5-byte count-and-address header and a length
 * check done before any request is sent.
 */
#include "protocol/SynZebLinkL1.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "protocol/ByteOrder.h"
#include "protocol/ErrorCodes.h"
#include "protocol/OwnerList.h"

namespace corvane {
namespace {

// Six tries with a pause before each retry, so at the default 1000 ms a controller that never
// answers holds the caller for about 5 s.
constexpr int kIdentityTries = 6;
// Memory and configuration requests carry count (1 byte) and address (4 bytes) before any data.
constexpr uint32_t kAccessHeader = 5;

// Only the low byte of count goes on the wire, so callers keep count within what AccessCheck
// allows. The address is written big-endian after it.
void PutAccessHeader(uint8_t* request, uint32_t count, uint32_t address) {
  request[0] = static_cast<uint8_t>(count);
  wire::PutBe32(request + 1, address);
}

}  // namespace

TSynZebLinkL1::~TSynZebLinkL1() {
  // Takes this object out of the owner list, so FindOrRegister no longer returns it to another
  // channel.
  owner_list::RemoveOwner(this);
}

uint32_t TSynZebLinkL1::MaxProgramSize() const {
  // Fixed limits per series: 0x20000 is 131072 bytes, 0x30000 is 196608 and 0x100000 is 1048576.
  // Any other letter uses the length the identity block gives for its first entry.
  switch (SeriesLetter()) {
    case 'G':
      return 0x20000;
    case 'K':
      return 0x30000;
    case 'H':
    case 'L':
      return 0x100000;
    default:
      return IdentityBlock.entries[0].length;
  }
}

bool TSynZebLinkL1::Identify(int mask) {
  // The key is the address the socket talks to. inet_addr would read "010" as octal 8 and fail on
  // "09", so two different controllers could share one owner and one would get the other's blocks.
  // A serial line, a USB converter or a tunnel has no address of its own: TargetAddress is whatever
  // an earlier IP channel left there, so such a channel identifies for itself and shares nothing.
  if (!OpenCarriage().identifiesByPeer) return IdentifyOwn(mask);
  in_addr parsed{};
  const uint32_t address =
      inet_pton(AF_INET, NormalizeAddress(TargetAddress).c_str(), &parsed) == 1 ? parsed.s_addr : INADDR_NONE;
  // Returns the object already registered for this address and port, or registers this one and
  // returns it.
  TSynZebLinkL1* owner = owner_list::FindOrRegister(address, RemotePort, this);
  if (owner != this) {
    // The owner always identifies with every mask bit, so the copies below are complete whatever
    // mask this caller passed.
    if (!owner->Identify(255)) {
      Layer1Error = owner->Layer1Error;
      return false;
    }
    IdentityBlock = owner->IdentityBlock;
    ProgramHeader = owner->ProgramHeader;
    MemorySizes = owner->MemorySizes;
    RegionTable = owner->RegionTable;
    AuxRegionTable = owner->AuxRegionTable;
    HeaderValid = owner->HeaderValid;
    return true;
  }
  return IdentifyOwn(mask);
}

bool TSynZebLinkL1::ReadIdentityBlock() {
  uint8_t reply[kMaxReplyData];
  for (int attempt = 0; attempt < kIdentityTries; ++attempt) {
    // There is no pause before the first try, only between tries.
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(IdentifyRetryPauseMs));
    int32_t length = 0;
    // Service 1 returns the identity block. A reply that does not decode counts as one failed try.
    if (Transact(1, nullptr, 0, reply, length)) {
      if (DecodeIdentityBlock(reply, static_cast<std::size_t>(length), IdentityBlock)) return true;
    } else if (LastError == err::AccessRefused) {
      return false;
    }
  }
  Layer1Error = err::IdentifyFailed;
  return false;
}

bool TSynZebLinkL1::ReadProgramHeader() {
  uint8_t bytes[kProgramHeaderLength];
  if (!ReadMemory(IdentityBlock.entries[0].address, kProgramHeaderLength, bytes)) return false;
  // A header that fails its check still counts as a successful read: HeaderValid is set to 0 and
  // layer 2 then reports that there is no program.
  HeaderValid = CheckProgramHeader(bytes, ProgramHeader) ? 1 : 0;
  return true;
}

bool TSynZebLinkL1::IdentifyOwn(int mask) {
  // The later steps take their addresses from IdentityBlock entries, so a mask without bit 1
  // relies on a block that was read earlier. One buffer is reused by each of the three table
  // reads.
  if ((mask & 1) && !ReadIdentityBlock()) return false;
  uint8_t bytes[kRegionTableLength];
  if ((mask & 2) && !ReadProgramHeader()) {
    // Replaces the read's own code, so every failing step reports IdentifyFailed.
    Layer1Error = err::IdentifyFailed;
    return false;
  }
  if (mask & 4) {
    if (!ReadMemory(IdentityBlock.entries[1].address, kMemorySizesLength, bytes)) {
      Layer1Error = err::IdentifyFailed;
      return false;
    }
    DecodeMemorySizes(bytes, SeriesLetter(), MemorySizes);
  }
  if (mask & 8) {
    if (!ReadMemory(IdentityBlock.entries[2].address, kRegionTableLength, bytes)) {
      Layer1Error = err::IdentifyFailed;
      return false;
    }
    DecodeRegionTable(bytes, RegionTable);
  }
  if (mask & 16) {
    if (!ReadMemory(IdentityBlock.entries[3].address, kAuxRegionTableLength, bytes)) {
      Layer1Error = err::IdentifyFailed;
      return false;
    }
    DecodeAuxRegionTable(bytes, AuxRegionTable);
  }
  return true;
}

bool TSynZebLinkL1::ReadIdentTexts(IdentTexts& texts) {
  uint8_t reply[kMaxReplyData];
  int32_t length = 0;
  // Service 0 takes no request data.
  if (!Transact(0, nullptr, 0, reply, length) ||
      !DecodeIdentTexts(reply, static_cast<std::size_t>(length), texts)) {
    Layer1Error = err::IdentTextsFailed;
    return false;
  }
  return true;
}

bool TSynZebLinkL1::AccessCheck(uint32_t count, uint32_t maxCount, uint32_t failure) {
  // A zero count always fails with its own code, whatever failure code the caller passes.
  if (count == 0) {
    Layer1Error = err::ZeroLengthAccess;
    return false;
  }
  if (count > maxCount) {
    Layer1Error = failure;
    return false;
  }
  return true;
}

bool TSynZebLinkL1::ReadMemory(uint32_t address, uint32_t count, uint8_t* buffer) {
  // The largest read is one full reply. Service 2 sends only the header.
  if (!AccessCheck(count, kMaxReplyData, err::MemoryReadFailed)) return false;
  uint8_t request[kAccessHeader];
  PutAccessHeader(request, count, address);
  uint8_t reply[kMaxReplyData];
  int32_t length = 0;
  // A reply of another size than asked belongs to no request of ours.
  if (!Transact(2, request, sizeof request, reply, length) || static_cast<uint32_t>(length) != count) {
    Layer1Error = err::MemoryReadFailed;
    return false;
  }
  std::memcpy(buffer, reply, count);
  return true;
}

bool TSynZebLinkL1::WriteMemory(uint32_t address, uint32_t count, const uint8_t* data) {
  // A write is limited to the request size minus the 5-byte header.
  if (!AccessCheck(count, kMaxRequestData - kAccessHeader, err::MemoryWriteFailed)) return false;
  uint8_t request[kMaxRequestData];
  PutAccessHeader(request, count, address);
  std::memcpy(request + kAccessHeader, data, count);
  uint8_t reply[kMaxReplyData];
  int32_t length = 0;
  // Service 3. The reply content is not inspected.
  if (!Transact(3, request, kAccessHeader + count, reply, length)) {
    Layer1Error = err::MemoryWriteFailed;
    return false;
  }
  return true;
}

bool TSynZebLinkL1::StoreConfig(uint32_t address, uint32_t count, const uint8_t* data, bool verify) {
  if (!AccessCheck(count, kMaxRequestData - kAccessHeader, err::ConfigWriteFailed)) return false;
  uint8_t request[kMaxRequestData];
  PutAccessHeader(request, count, address);
  std::memcpy(request + kAccessHeader, data, count);
  uint8_t reply[kMaxReplyData];
  int32_t length = 0;
  // Service 34 stores the data.
  if (!Transact(34, request, kAccessHeader + count, reply, length)) {
    Layer1Error = err::ConfigWriteFailed;
    return false;
  }
  if (verify) {
    uint8_t back[kMaxReplyData];
    // Reads back through service 35, so a failed read-back leaves ConfigReadFailed rather than a
    // verify code.
    if (!ReadConfig(address, count, back)) return false;
    if (std::memcmp(back, data, count) != 0) {
      Layer1Error = err::ConfigVerifyFailed;
      return false;
    }
  }
  return true;
}

bool TSynZebLinkL1::ReadConfig(uint32_t address, uint32_t count, uint8_t* buffer) {
  if (!AccessCheck(count, kMaxReplyData, err::ConfigReadFailed)) return false;
  uint8_t request[kAccessHeader];
  PutAccessHeader(request, count, address);
  uint8_t reply[kMaxReplyData];
  int32_t length = 0;
  if (!Transact(35, request, sizeof request, reply, length) || static_cast<uint32_t>(length) != count) {
    Layer1Error = err::ConfigReadFailed;
    return false;
  }
  std::memcpy(buffer, reply, count);
  return true;
}

bool TSynZebLinkL1::SetClock(int year, int month, int day, int hour, int minute, int second, int weekday) {
  // The year is sent as an offset within its century, so 2024 becomes 24 and 1999 becomes 99.
  const uint8_t request[7] = {static_cast<uint8_t>(year >= 2000 ? year - 2000 : year - 1900),
                              static_cast<uint8_t>(month),
                              static_cast<uint8_t>(day),
                              static_cast<uint8_t>(hour),
                              static_cast<uint8_t>(minute),
                              static_cast<uint8_t>(second),
                              static_cast<uint8_t>(weekday)};
  uint8_t reply[kMaxReplyData];
  int32_t length = 0;
  if (!Transact(8, request, sizeof request, reply, length)) {
    Layer1Error = err::ClockFailed;
    return false;
  }
  return true;
}

bool TSynZebLinkL1::SendCommand(uint16_t word) {
  uint8_t request[2];
  wire::PutBe16(request, word);
  uint8_t reply[kMaxReplyData];
  int32_t length = 0;
  if (!Transact(9, request, sizeof request, reply, length)) {
    Layer1Error = err::CommandFailed;
    return false;
  }
  return true;
}

bool TSynZebLinkL1::ReadStatusWord(uint16_t& word) {
  uint8_t reply[kMaxReplyData];
  int32_t length = 0;
  // Service 10 must return at least two bytes, and the first two are read as a big-endian word.
  if (!Transact(10, nullptr, 0, reply, length) || length < 2) {
    Layer1Error = err::StatusWordFailed;
    return false;
  }
  word = wire::Be16(reply);
  return true;
}

bool TSynZebLinkL1::Ping() {
  uint8_t reply[kMaxReplyData];
  int32_t length = 0;
  // Service 255 with no data, so any reply at all means the link works.
  if (!Transact(255, nullptr, 0, reply, length)) {
    Layer1Error = err::PingFailed;
    return false;
  }
  return true;
}

}  // namespace corvane
