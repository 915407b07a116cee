// Scratchpad transfers (registers, databox and the small areas): requests of at most 220 bytes that
// never cross a 64 KiB boundary, address bits 16 and up carried in the area byte.
#include <cstdio>
#include <cstring>

#include "protocol/ByteOrder.h"
#include "protocol/ErrorCodes.h"
#include "protocol/SynPlcCom.h"

namespace corvane {
namespace {

constexpr uint32_t kScratchpadChunk = 220;
constexpr std::size_t kScratchpadHeader = 4;  // area byte, address (u16 little-endian), count
constexpr int kOperationRead = 11;
constexpr int kOperationWrite = 12;

struct AreaName {
  char text[24];
  AreaName(uint8_t area, uint32_t address) {
    const char* format = "?%u";
    switch (area) {
      case 0:
        format = "X%u";
        break;
      case 1:
        format = "Y%u";
        break;
      case 2:
        format = "S%u";
        break;
      case 3:
        format = "R%u";
        break;
      case 128:
        format = "D-BOX%u";
        break;
      default:
        break;
    }
    std::snprintf(text, sizeof text, format, address);
  }
};

uint32_t NextChunk(uint32_t address, uint32_t remaining) {
  const uint32_t toBoundary = 0x10000 - (address & 0xFFFF);
  uint32_t n = remaining < kScratchpadChunk ? remaining : kScratchpadChunk;
  return n < toBoundary ? n : toBoundary;
}

void PutScratchpadHeader(uint8_t* request, uint8_t area, uint32_t address, uint32_t count) {
  request[0] = static_cast<uint8_t>(area | (address >> 16));
  wire::PutLe16(request + 1, static_cast<uint16_t>(address));
  request[3] = static_cast<uint8_t>(count);
}

}  // namespace

bool TSynPlcCom::ScratchpadRangeSendable(uint8_t area, uint32_t address, uint32_t count) {
  if (count == 0) return true;
  // Only an area whose code has bit 7 set (the databox) leaves room for address bits 16 to 22 in the
  // area byte; in any other area they would turn the byte into another area's code and the data
  // would land at the wrong place.
  const uint64_t last = uint64_t{address} + count - 1;
  const uint64_t highest = last >> 16;
  const bool fits = (area & 0x80) ? highest <= 0x7F : highest == 0;
  if (!fits) {
    LastError = err::IpSendFailed;
    LastErrorText = "scratchpad range beyond what the area byte can address";
  }
  return fits;
}

bool TSynPlcCom::ReadScratchpad(uint8_t area, uint32_t address, uint32_t count, uint8_t* buffer) {
  if (!ScratchpadRangeSendable(area, address, count)) return false;
  if (count > 0) std::memset(buffer, 0, count);
  const AreaName name(area, address);
  Progress(kOperationRead, 0, count, name.text);
  uint8_t request[kScratchpadHeader];
  uint8_t reply[kMaxReplyData];
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = NextChunk(address + done, count - done);
    PutScratchpadHeader(request, area, address + done, n);
    int32_t length = 0;
    if (!Transact(11, request, sizeof request, reply, length)) return false;
    if (static_cast<uint32_t>(length) != n) {
      // A reply of another size answers no request of ours.
      LastError = err::IpReplyFailed;
      return false;
    }
    std::memcpy(buffer + done, reply, n);
    done += n;
    Progress(kOperationRead, 1, n, name.text);
    if (Canceled()) {
      LastError = err::Canceled;
      return false;
    }
  }
  Progress(kOperationRead, 3, 0, name.text);
  return true;
}

bool TSynPlcCom::WriteScratchpad(uint8_t area, uint32_t address, uint32_t count, const uint8_t* data) {
  if (!ScratchpadRangeSendable(area, address, count)) return false;
  const AreaName name(area, address);
  Progress(kOperationWrite, 0, count, name.text);
  uint8_t request[kScratchpadHeader + kScratchpadChunk];
  uint8_t reply[kMaxReplyData];
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = NextChunk(address + done, count - done);
    PutScratchpadHeader(request, area, address + done, n);
    std::memcpy(request + kScratchpadHeader, data + done, n);
    int32_t length = 0;
    if (!Transact(12, request, static_cast<uint32_t>(kScratchpadHeader + n), reply, length)) return false;
    done += n;
    Progress(kOperationWrite, 1, n, name.text);
    if (Canceled()) {
      LastError = err::Canceled;
      return false;
    }
  }
  Progress(kOperationWrite, 3, 0, name.text);
  return true;
}

}  // namespace corvane
