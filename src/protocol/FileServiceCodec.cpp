/*
 * Decodes the replies of file service 40 and encodes its requests, working only on byte buffers
 * the caller supplies. Every multi-byte number goes through the Le32 and PutLe32 helpers, and time
 * stamps are six raw bytes. Each decoder first checks that the reply is long enough for its
 * record, and the Check and Served functions build on DecodeTransferReplyHead. The encoders write
 * the operation byte first and return the request length, which the caller passes to the transport
 * together with the buffer.
 */
#include <cstring>

#include "protocol/ByteOrder.h"
#include "protocol/FileService.h"

namespace corvane {

using wire::Le32;
using wire::PutLe32;

void PutTimeStamp(uint8_t* out, const PlcTimeStamp& s) {
  out[0] = s.year;
  out[1] = s.month;
  out[2] = s.day;
  out[3] = s.hour;
  out[4] = s.minute;
  out[5] = s.second;
}

PlcTimeStamp GetTimeStamp(const uint8_t* in) {
  return {in[0], in[1], in[2], in[3], in[4], in[5]};
}

// Layout of the 28 bytes: status at 0, handle at 4, size at 8, the creation stamp at 12, the
// modification stamp at 18 and the attributes at 24.
bool DecodeFileInfo(const uint8_t* reply, std::size_t length, FileInfo& info) {
  if (length < kFileInfoLength) return false;
  info.status = Le32(reply);
  info.handle = static_cast<int32_t>(Le32(reply + 4));
  info.size = Le32(reply + 8);
  info.created = GetTimeStamp(reply + 12);
  info.modified = GetTimeStamp(reply + 18);
  info.attributes = Le32(reply + 24);
  return true;
}

bool DecodeDiskStatus(const uint8_t* reply, std::size_t length, DiskStatus& status) {
  if (length < kDiskStatusLength) return false;
  status.status = Le32(reply);
  status.totalKB = Le32(reply + 4);
  status.freeKB = Le32(reply + 8);
  return true;
}

bool DecodeTransferReplyHead(const uint8_t* reply, std::size_t length, TransferReplyHead& head) {
  if (length < kTransferReplyHeadLength) return false;
  head.status = Le32(reply);
  head.unused = Le32(reply + 4);
  head.offset = Le32(reply + 8);
  head.count = Le32(reply + 12);
  return true;
}

// The subtraction cannot wrap around, because the decode has already ensured that length is at
// least 16.
bool CheckReadReply(const uint8_t* reply, std::size_t length, uint32_t offset, uint32_t count) {
  TransferReplyHead head;
  if (!DecodeTransferReplyHead(reply, length, head)) return false;
  return head.status == 0 && head.offset == offset && head.count == count &&
         length - kTransferReplyHeadLength >= count;
}

// Unlike CheckReadReply, this accepts a short count: asking for 220 bytes and getting 100 returns
// 100, which marks the end of the file; getting 230 returns nothing.
std::optional<uint32_t> ServedReadCount(const uint8_t* reply, std::size_t length, uint32_t offset,
                                        uint32_t asked) {
  TransferReplyHead head;
  if (!DecodeTransferReplyHead(reply, length, head)) return std::nullopt;
  if (head.status != 0 || head.offset != offset || head.count > asked ||
      length - kTransferReplyHeadLength < head.count)
    return std::nullopt;
  return head.count;
}

bool CheckWriteReply(const uint8_t* reply, std::size_t length, uint32_t offset, uint32_t count) {
  TransferReplyHead head;
  if (!DecodeTransferReplyHead(reply, length, head)) return false;
  return head.status == 0 && head.offset == offset && head.count == count;
}

uint32_t CheckListingReply(const uint8_t* reply, std::size_t length, uint32_t remaining) {
  TransferReplyHead head;
  if (!DecodeTransferReplyHead(reply, length, head)) return 0;
  // The status is not looked at: a listing reply is judged by its count and its data alone.
  if (head.count == 0 || head.count > remaining || head.count > length - kTransferReplyHeadLength) return 0;
  return head.count;
}

std::string NormalizePlcPath(std::string_view path) {
  std::string text(path);
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

// A 199-character path encodes to 206 bytes, counting the six header bytes and the closing zero.
bool IsSendablePlcPath(std::string_view normalized) {
  return normalized.size() <= kMaxPlcPathLength && normalized.find('\0') == std::string_view::npos;
}

std::size_t EncodeDiskInfoRequest(uint8_t* out) {
  out[0] = 1;
  out[1] = 0;
  return 2;
}

// Layout: operation 2, mode, the size as a 32-bit little-endian number, the path and a zero byte;
// the length is 7 plus the path length.
std::size_t EncodeOpenRequest(uint8_t* out, uint8_t mode, uint32_t size, std::string_view path) {
  out[0] = 2;
  out[1] = mode;
  PutLe32(out + 2, size);
  std::memcpy(out + 6, path.data(), path.size());
  out[6 + path.size()] = 0;
  return 7 + path.size();
}

// Always 22 bytes: operation 3, a zero, the handle, the two six-byte stamps and the attributes.
std::size_t EncodeCloseRequest(uint8_t* out, int32_t handle, const PlcTimeStamp& created,
                               const PlcTimeStamp& modified, uint32_t attributes) {
  out[0] = 3;
  out[1] = 0;
  PutLe32(out + 2, static_cast<uint32_t>(handle));
  PutTimeStamp(out + 6, created);
  PutTimeStamp(out + 12, modified);
  PutLe32(out + 18, attributes);
  return 22;
}

// Read requests have no second byte: the handle follows the operation byte directly, so they are
// 13 bytes long.
std::size_t EncodeReadRequest(uint8_t* out, int32_t handle, uint32_t offset, uint32_t count) {
  out[0] = 4;
  PutLe32(out + 1, static_cast<uint32_t>(handle));
  PutLe32(out + 5, offset);
  PutLe32(out + 9, count);
  return 13;
}

// A full chunk of 220 bytes gives 234 bytes, which fits the 250-byte request limit.
std::size_t EncodeWriteRequest(uint8_t* out, int32_t handle, uint32_t offset, const uint8_t* data,
                               uint32_t count) {
  out[0] = 5;
  PutLe32(out + 1, static_cast<uint32_t>(handle));
  PutLe32(out + 5, offset);
  PutLe32(out + 9, count);
  if (count > 0) std::memcpy(out + 13, data, count);
  // One zero byte follows the data.
  out[13 + count] = 0;
  return 14 + std::size_t{count};
}

}  // namespace corvane
