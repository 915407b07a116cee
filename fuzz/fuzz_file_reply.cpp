// Any file-service reply through the decoders and the checks that guard the copies out of it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "protocol/ByteOrder.h"
#include "protocol/FileService.h"
#include "protocol/PlcTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // An exact-size copy lets AddressSanitizer catch any read past what was received.
  const std::vector<uint8_t> reply(data, data + size);
  const uint8_t* r = reply.data();

  corvane::FileInfo info;
  if (corvane::DecodeFileInfo(r, size, info)) {
    int64_t seconds = 0;
    corvane::UnixFromStamp(info.created, seconds);
    corvane::UnixFromStamp(info.modified, seconds);
  }
  corvane::DiskStatus disk;
  corvane::DecodeDiskStatus(r, size, disk);

  // The read check, asked once with the reply's own offset and count so its accepting path is reached.
  if (size >= corvane::kTransferReplyHeadLength) {
    const uint32_t offset = corvane::wire::Le32(r + 8);
    const uint32_t count = corvane::wire::Le32(r + 12);
    if (corvane::CheckReadReply(r, size, offset, count)) {
      if (corvane::kTransferReplyHeadLength + std::size_t{count} > size) __builtin_trap();
      std::vector<uint8_t> out(count);
      if (count > 0) std::memcpy(out.data(), r + corvane::kTransferReplyHeadLength, count);
    }
    corvane::CheckWriteReply(r, size, offset, count);
  }

  for (const uint32_t remaining : {1u, 7u, 221u, 0xFFFFFFFFu}) {
    const uint32_t got = corvane::CheckListingReply(r, size, remaining);
    if (got == 0) continue;
    if (got > remaining || corvane::kTransferReplyHeadLength + std::size_t{got} > size) __builtin_trap();
    std::vector<uint8_t> buffer(got);
    std::memcpy(buffer.data(), r + corvane::kTransferReplyHeadLength, got);
  }
  return 0;
}
