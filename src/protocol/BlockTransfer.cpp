// Memory block transfers: any amount of program or table memory in requests of at most 220 bytes at
// consecutive addresses, with progress events and the stop byte looked at before each request.
#include <cstdio>

#include "protocol/ErrorCodes.h"
#include "protocol/SynZebLinkL1.h"

namespace corvane {
namespace {

constexpr uint32_t kBlockChunk = 220;
constexpr int kOperationRead = 2;
constexpr int kOperationWrite = 3;

struct BlockName {
  char text[16];
  explicit BlockName(uint32_t address) {
    // The alternate form gives "0x00010000" for 65536 and no prefix for zero: "00000000".
    std::snprintf(text, sizeof text, "%#.8x", address);
  }
};

}  // namespace

bool TSynZebLinkL1::ReadMemoryBlock(uint32_t address, uint32_t count, uint8_t* buffer) {
  const BlockName name(address);
  Progress(kOperationRead, 0, count, name.text);
  for (uint32_t done = 0; done < count;) {
    if (Canceled()) {
      LastError = err::Canceled;
      Layer1Error = err::BlockReadFailed;
      return false;
    }
    const uint32_t n = count - done < kBlockChunk ? count - done : kBlockChunk;
    if (!ReadMemory(address + done, n, buffer + done)) {
      Layer1Error = err::BlockReadFailed;
      return false;
    }
    done += n;
    Progress(kOperationRead, 1, n, name.text);
  }
  Progress(kOperationRead, 3, 0, name.text);
  return true;
}

bool TSynZebLinkL1::WriteMemoryBlock(uint32_t address, uint32_t count, const uint8_t* data) {
  const BlockName name(address);
  Progress(kOperationWrite, 0, count, name.text);
  for (uint32_t done = 0; done < count;) {
    if (Canceled()) {
      LastError = err::Canceled;
      Layer1Error = err::BlockWriteFailed;
      return false;
    }
    const uint32_t n = count - done < kBlockChunk ? count - done : kBlockChunk;
    if (!WriteMemory(address + done, n, data + done)) {
      Layer1Error = err::BlockWriteFailed;
      return false;
    }
    done += n;
    Progress(kOperationWrite, 1, n, name.text);
  }
  Progress(kOperationWrite, 3, 0, name.text);
  return true;
}

}  // namespace corvane
