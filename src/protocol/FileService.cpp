// The single requests of the memory-card file service: disk information, open, information, close
// and the raw read of a listing.
#include <cstring>

#include "protocol/ErrorCodes.h"
#include "protocol/SynPlcCom.h"

namespace corvane {

// The reply's status is not checked here, so true only means that 12 bytes came back; the caller
// must look at status.status itself. A transport failure keeps whatever LastError Transact set.
bool TSynPlcCom::DiskInfo(DiskStatus& status) {
  uint8_t request[2];
  uint8_t reply[kMaxReplyData];
  int32_t length = 0;
  if (!Transact(kFileService, request, static_cast<uint32_t>(EncodeDiskInfoRequest(request)), reply, length))
    return false;
  if (!DecodeDiskStatus(reply, static_cast<std::size_t>(length), status)) {
    LastError = err::DiskInfoEmpty;
    return false;
  }
  return true;
}

// Returns false only when Transact fails. `answered` is false when the reply is shorter than the
// 28-byte record; in that case info keeps its defaults, including handle -1, because it was reset
// first.
bool TSynPlcCom::OpenExchange(uint8_t mode, uint32_t size, const std::string& path, FileInfo& info,
                              bool& answered) {
  answered = false;
  info = FileInfo{};
  uint8_t request[kMaxRequestData];
  const std::size_t n = EncodeOpenRequest(request, mode, size, path);
  uint8_t reply[kMaxReplyData];
  int32_t length = 0;
  if (!Transact(kFileService, request, static_cast<uint32_t>(n), reply, length)) return false;
  answered = DecodeFileInfo(reply, static_cast<std::size_t>(length), info);
  return true;
}

bool TSynPlcCom::OpenPlcFile(std::string_view path, FileInfo& info) {
  const std::string text = NormalizePlcPath(path);
  info = FileInfo{};
  if (!IsSendablePlcPath(text)) {
    LastError = err::PlcFileOpenForReadFailed;
    return false;
  }
  bool answered = false;
  if (!OpenExchange(kPlcOpenRead, 0, text, info, answered)) return false;
  // Only the handle decides success here: a negative handle, or a reply too short to carry one,
  // counts as a refused open.
  if (!answered || info.handle < 0) {
    LastError = err::PlcFileOpenForReadFailed;
    return false;
  }
  return true;
}

bool TSynPlcCom::QueryPlcFile(std::string_view path, FileInfo& info) {
  const std::string text = NormalizePlcPath(path);
  info = FileInfo{};
  if (!IsSendablePlcPath(text)) {
    LastError = err::PlcFileInfoFailed;
    return false;
  }
  bool answered = false;
  if (!OpenExchange(kPlcOpenInfo, 0, text, info, answered)) return false;
  // Any reply long enough to decode is accepted, whatever its status or handle, so callers must
  // judge info.status themselves.
  if (!answered) {
    LastError = err::PlcFileInfoFailed;
    return false;
  }
  return true;
}

// Closes with zero time stamps and the directory attribute.
bool TSynPlcCom::ClosePlcFile(int32_t handle) {
  return ClosePlcFile(handle, PlcTimeStamp{}, PlcTimeStamp{}, kPlcAttributeDirectory);
}

bool TSynPlcCom::ClosePlcFile(int32_t handle, const PlcTimeStamp& created, const PlcTimeStamp& modified,
                              uint32_t attributes) {
  uint8_t request[32];
  const std::size_t n = EncodeCloseRequest(request, handle, created, modified, attributes);
  uint8_t reply[kMaxReplyData];
  int32_t length = 0;
  if (!Transact(kFileService, request, static_cast<uint32_t>(n), reply, length)) return false;
  // Success requires the first four reply bytes, the status, to be zero.
  if (length < 4 || reply[0] != 0 || reply[1] != 0 || reply[2] != 0 || reply[3] != 0) {
    // When the first close's reply was lost, the repeated one finds the handle already closed; the
    // file is closed all the same.
    if (LastExchangeRepeated) return true;
    LastError = err::PlcFileCloseFailed;
    return false;
  }
  return true;
}

// Closing may overwrite LastError and LastErrorText. Both are saved and restored so that the error
// of the failed transfer survives, and the return value reports only the close itself.
bool TSynPlcCom::CloseAfterFailure(int32_t handle, const PlcTimeStamp& created, const PlcTimeStamp& modified,
                                   uint32_t attributes) {
  const uint32_t error = LastError;
  std::string text = LastErrorText;
  const bool closed = ClosePlcFile(handle, created, modified, attributes);
  LastError = error;
  LastErrorText = std::move(text);
  return closed;
}

bool TSynPlcCom::ReadPlcBytes(const FileInfo& info, std::span<uint8_t> buffer) {
  // The buffer must hold the whole file as given by the open: a 500-byte file needs a span of at
  // least 500.
  if (buffer.size() < info.size) {
    LastError = err::PlcListingFailed;
    return false;
  }
  uint8_t request[16];
  uint8_t reply[kMaxReplyData];
  // For a 500-byte file the requests ask for 221, 221 and 58 bytes at offsets 0, 221 and 442,
  // provided each reply serves in full; a shorter reply just moves the next offset.
  for (uint32_t offset = 0; offset < info.size;) {
    const uint32_t remaining = info.size - offset;
    const uint32_t asked = remaining < kListingChunk ? remaining : kListingChunk;
    const std::size_t n = EncodeReadRequest(request, info.handle, offset, asked);
    int32_t length = 0;
    if (!Transact(kFileService, request, static_cast<uint32_t>(n), reply, length)) return false;
    // A count of 0 would loop for ever, one beyond what remains would write past the buffer.
    const uint32_t got = CheckListingReply(reply, static_cast<std::size_t>(length), remaining);
    if (got == 0) {
      LastError = err::PlcListingFailed;
      return false;
    }
    std::memcpy(buffer.data() + offset, reply + kTransferReplyHeadLength, got);
    offset += got;
  }
  return true;
}

}  // namespace corvane
