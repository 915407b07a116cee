// Whole controller files: read into memory or handed on as they arrive, written from memory or from
// a source read as the requests go out, in requests of 220 bytes with progress events and the stop
// byte looked at before each request.
#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "protocol/ErrorCodes.h"
#include "protocol/PlcTime.h"
#include "protocol/SynPlcCom.h"

namespace corvane {
namespace {

constexpr int kOperationFile = 40;

}  // namespace

bool TSynPlcCom::ReadPlcFileContent(const std::string& path, int32_t handle, uint64_t end,
                                    const PlcDataSink& sink) {
  uint8_t request[16];
  uint8_t reply[kMaxReplyData];
  // Exactly the bytes up to `end`, never a request beyond it: a controller need not answer a read
  // past a file's end, and an empty file gets no read at all. An answer with fewer bytes than asked
  // marks where the file really ends.
  while (LastReadServedSize < end) {
    if (Canceled()) {
      LastError = err::Canceled;
      return false;
    }
    const uint64_t remaining = end - LastReadServedSize;
    const uint32_t asked = remaining < kFileChunk ? static_cast<uint32_t>(remaining) : kFileChunk;
    const auto at = static_cast<uint32_t>(LastReadServedSize);
    const std::size_t n = EncodeReadRequest(request, handle, at, asked);
    int32_t length = 0;
    if (!Transact(kFileService, request, static_cast<uint32_t>(n), reply, length)) return false;
    const auto count = ServedReadCount(reply, static_cast<std::size_t>(length), at, asked);
    if (!count) {
      LastError = err::PlcFileReadFailed;
      return false;
    }
    if (*count > 0 && !sink(std::span<const uint8_t>(reply + kTransferReplyHeadLength, *count))) {
      LastError = err::WriteFailed;
      LastErrorText = "Cannot store the bytes read from " + path;
      return false;
    }
    LastReadServedSize += *count;
    if (*count > 0) Progress(kOperationFile, 1, *count, path.c_str());
    if (*count < asked) break;
  }
  return true;
}

bool TSynPlcCom::OpenForReading(const std::string& path, FileInfo& info) {
  if (!IsSendablePlcPath(path)) {
    LastError = err::PlcFileOpenRefused;
    return false;
  }
  bool answered = false;
  if (!OpenExchange(kPlcOpenRead, 0, path, info, answered)) return false;
  if (!answered) {
    LastError = err::PlcFileOpenRefused;
    return false;
  }
  if (info.status != 0) {
    LastError = info.status == 5 ? err::PlcFileOpenStatus5 : err::PlcFileInfoFailed;
    if (info.handle >= 0) CloseAfterFailure(info.handle, info.created, info.modified, info.attributes);
    return false;
  }
  if (info.handle < 0) {
    LastError = err::PlcFileOpenRefused;
    return false;
  }
  return true;
}

bool TSynPlcCom::ReadPlcFileTo(std::string_view plcPath, const std::function<bool(uint32_t size)>& begin,
                               const PlcDataSink& sink, bool& closeFailed) {
  closeFailed = false;
  const std::string path = NormalizePlcPath(plcPath);
  FileInfo info;
  if (!OpenForReading(path, info)) return false;
  if (!begin(info.size)) {
    LastError = err::PlcFileReadFailed;
    LastErrorText = "Not enough memory to read " + path;
    closeFailed = !CloseAfterFailure(info.handle, info.created, info.modified, info.attributes);
    return false;
  }

  LastReadAnnouncedSize = info.size;
  LastReadServedSize = 0;
  Progress(kOperationFile, 0, info.size, path.c_str());
  if (!ReadPlcFileContent(path, info.handle, info.size, sink)) {
    closeFailed = !CloseAfterFailure(info.handle, info.created, info.modified, info.attributes);
    return false;
  }
  // The end event marks the transfer as done in the log, so it is sent only for a complete read.
  Progress(kOperationFile, 3, 0, path.c_str());
  if (!ClosePlcFile(info.handle, info.created, info.modified, info.attributes)) {
    closeFailed = true;
    return false;
  }
  return true;
}

bool TSynPlcCom::ReadPlcFileOn(std::string_view plcPath, uint64_t end, const PlcDataSink& sink) {
  const std::string path = NormalizePlcPath(plcPath);
  FileInfo info;
  if (!OpenForReading(path, info)) return false;
  if (!ReadPlcFileContent(path, info.handle, end, sink)) {
    CloseAfterFailure(info.handle, info.created, info.modified, info.attributes);
    return false;
  }
  return ClosePlcFile(info.handle, info.created, info.modified, info.attributes);
}

bool TSynPlcCom::ReadPlcFile(std::string_view plcPath, std::vector<uint8_t>& data) {
  data.clear();
  auto reserve = [&data](uint32_t size) {
    try {
      // Only reserved: pages are touched as data arrives, so a size the controller merely claims costs
      // nothing until it sends that much.
      data.reserve(size);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    } catch (const std::length_error&) {
      return false;
    }
  };
  auto append = [&data](std::span<const uint8_t> bytes) {
    data.insert(data.end(), bytes.begin(), bytes.end());
    return true;
  };
  bool closeFailed = false;
  if (ReadPlcFileTo(plcPath, reserve, append, closeFailed)) return true;
  // What was read stays with the caller unless the file could not even be closed.
  if (closeFailed) {
    data.clear();
    data.shrink_to_fit();
  }
  return false;
}

bool TSynPlcCom::ReadPlcFileStream(std::string_view plcPath, const PlcDataSink& sink) {
  bool closeFailed = false;
  return ReadPlcFileTo(
      plcPath, [](uint32_t) { return true; }, sink, closeFailed);
}

bool TSynPlcCom::WritePlcFileContent(const std::string& path, int32_t handle, uint32_t size,
                                     const PlcDataSource& source) {
  uint8_t piece[kFileChunk];
  uint8_t request[kMaxRequestData];
  uint8_t reply[kMaxReplyData];
  for (uint32_t offset = 0; offset < size;) {
    if (Canceled()) {
      LastError = err::Canceled;
      return false;
    }
    const uint32_t count = size - offset < kFileChunk ? size - offset : kFileChunk;
    if (!source(offset, std::span<uint8_t>(piece, count))) {
      LastError = err::PlcFileOpenRefused;
      return false;
    }
    const std::size_t n = EncodeWriteRequest(request, handle, offset, piece, count);
    int32_t length = 0;
    if (!Transact(kFileService, request, static_cast<uint32_t>(n), reply, length)) return false;
    if (!CheckWriteReply(reply, static_cast<std::size_t>(length), offset, count)) {
      TransferReplyHead head;
      const bool full = DecodeTransferReplyHead(reply, static_cast<std::size_t>(length), head) &&
                        head.status == kFileStatusCardFull;
      LastError = full ? err::PlcCardFull : err::WriteFailed;
      return false;
    }
    offset += count;
    Progress(kOperationFile, 1, count, path.c_str());
  }
  return true;
}

bool TSynPlcCom::WritePlcFile(std::string_view plcPath, std::span<const uint8_t> data,
                              std::optional<PlcTimeStamp> created, std::optional<PlcTimeStamp> modified) {
  // The size travels as 32 bits.
  if (data.size() > UINT32_MAX) {
    LastError = err::PlcFileOpenRefused;
    return false;
  }
  const PlcDataSource copy = [data](uint64_t offset, std::span<uint8_t> piece) {
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), piece.size(), piece.begin());
    return true;
  };
  return WritePlcFileFrom(plcPath, static_cast<uint32_t>(data.size()), copy, created, modified);
}

bool TSynPlcCom::WritePlcFileFrom(std::string_view plcPath, uint32_t size, const PlcDataSource& source,
                                  std::optional<PlcTimeStamp> created, std::optional<PlcTimeStamp> modified) {
  const std::string path = NormalizePlcPath(plcPath);
  if (!IsSendablePlcPath(path)) {
    LastError = err::PlcFileOpenRefused;
    return false;
  }
  FileInfo info;
  bool answered = false;
  if (!OpenExchange(kPlcOpenCreate, size, path, info, answered)) return false;
  if (!answered || info.handle < 0) {
    LastError = answered && info.status == kFileStatusCardFull ? err::PlcCardFull : err::PlcFileOpenRefused;
    return false;
  }
  const PlcTimeStamp now = CurrentUtcStamp();
  const PlcTimeStamp createdStamp = created.value_or(now);
  const PlcTimeStamp modifiedStamp = modified.value_or(now);

  Progress(kOperationFile, 0, size, path.c_str());
  if (!WritePlcFileContent(path, info.handle, size, source)) {
    CloseAfterFailure(info.handle, createdStamp, modifiedStamp, 0);
    return false;
  }
  return ClosePlcFile(info.handle, createdStamp, modifiedStamp, 0);
}

}  // namespace corvane
