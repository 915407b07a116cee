#pragma once
// The memory-card file service (service 40): the records it exchanges, and pure encoders and
// decoders over byte spans. Every number of this service is little-endian.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr int kFileService = 40;
// Controller paths are at most 199 characters; longer ones are refused before anything is sent.
inline constexpr std::size_t kMaxPlcPathLength = 199;
inline constexpr int32_t kNoPlcHandle = -1;
inline constexpr uint32_t kPlcAttributeReadOnly = 0x01;
inline constexpr uint32_t kPlcAttributeDirectory = 0x10;
// Data bytes per file read or write request (221 for listings, whose replies are never checked
// against the request).
inline constexpr uint32_t kFileChunk = 220;
inline constexpr uint32_t kListingChunk = 221;

enum PlcOpenMode : uint8_t { kPlcOpenRead = 1, kPlcOpenInfo = 4, kPlcOpenCreate = 6 };

// A controller time stamp, UTC: years since 1900, month 1-12, day, hour, minute, second.
struct PlcTimeStamp {
  uint8_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  friend bool operator==(const PlcTimeStamp&, const PlcTimeStamp&) = default;
};

// Reply of an open (28 bytes).
struct FileInfo {
  uint32_t status = 0;  // 0 success
  int32_t handle = kNoPlcHandle;
  uint32_t size = 0;
  PlcTimeStamp created;
  PlcTimeStamp modified;
  uint32_t attributes = 0;  // 0x10 directory
};
inline constexpr std::size_t kFileInfoLength = 28;

// Reply of the disk information: status 0 means a card is present and readable.
struct DiskStatus {
  uint32_t status = 0;
  uint32_t totalKB = 0;
  uint32_t freeKB = 0;
};
inline constexpr std::size_t kDiskStatusLength = 12;

// The 16-byte head of a read or write reply; read data follows it.
struct TransferReplyHead {
  uint32_t status = 0;
  uint32_t unused = 0;
  uint32_t offset = 0;
  uint32_t count = 0;
};
inline constexpr std::size_t kTransferReplyHeadLength = 16;
// The file service's status for a card without room for what is created or written.
inline constexpr uint32_t kFileStatusCardFull = 28;

// Decoders: false when the reply is too short for the record. They never read past `length`.
bool DecodeFileInfo(const uint8_t* reply, std::size_t length, FileInfo& info);
bool DecodeDiskStatus(const uint8_t* reply, std::size_t length, DiskStatus& status);
bool DecodeTransferReplyHead(const uint8_t* reply, std::size_t length, TransferReplyHead& head);

// A read reply that answers the request exactly: status 0, the request's offset and count, and the
// count data bytes present after the head.
bool CheckReadReply(const uint8_t* reply, std::size_t length, uint32_t offset, uint32_t count);
// A read reply that answers a request of `asked` bytes at `offset` with status 0 and at most that
// many bytes, all present; nothing when it does not. Fewer bytes than asked mark the file's end.
std::optional<uint32_t> ServedReadCount(const uint8_t* reply, std::size_t length, uint32_t offset,
                                        uint32_t asked);
// A write reply that acknowledges the request: status 0 and the request's offset and count.
bool CheckWriteReply(const uint8_t* reply, std::size_t length, uint32_t offset, uint32_t count);
// A listing read reply: its count must be above 0, no more than `remaining`, and its data present.
// Returns the count, or 0 when the reply is refused.
uint32_t CheckListingReply(const uint8_t* reply, std::size_t length, uint32_t remaining);

// Controller path as sent: backslashes become "/". Usable when it has at most 199 characters and no
// zero byte (the zero ends the path on the wire).
std::string NormalizePlcPath(std::string_view path);
bool IsSendablePlcPath(std::string_view normalized);

// Request encoders; `out` needs room for the returned length (at most 250 bytes).
std::size_t EncodeDiskInfoRequest(uint8_t* out);
std::size_t EncodeOpenRequest(uint8_t* out, uint8_t mode, uint32_t size, std::string_view path);
std::size_t EncodeCloseRequest(uint8_t* out, int32_t handle, const PlcTimeStamp& created,
                               const PlcTimeStamp& modified, uint32_t attributes);
std::size_t EncodeReadRequest(uint8_t* out, int32_t handle, uint32_t offset, uint32_t count);
std::size_t EncodeWriteRequest(uint8_t* out, int32_t handle, uint32_t offset, const uint8_t* data,
                               uint32_t count);

void PutTimeStamp(uint8_t* out, const PlcTimeStamp& stamp);
PlcTimeStamp GetTimeStamp(const uint8_t* in);

}  // namespace corvane
