// Single memory-card files between the controller and the PC's disk, with their times.
#include <cstdint>
#include <string>

#include "protocol/ErrorCodes.h"
#include "protocol/PcFile.h"
#include "protocol/PlcTime.h"
#include "protocol/SynPlcCom.h"

namespace corvane {

bool TSynPlcCom::DownloadPlcFile(std::string_view plcPath, const std::string& pcPath) {
  // Streamed to disk as it arrives, under a temporary name that becomes the target only when the
  // file was read to its end, closed and given its times; the destructor removes it otherwise.
  PcOutputFile file;
  auto noSpace = [&] {
    if (!NoSpaceLeft(file.LastErrno())) return false;
    LastError = err::PcDiskFull;
    LastErrorText = NoSpaceMessage(pcPath);
    return true;
  };
  if (!file.CreateBeside(pcPath)) {
    if (noSpace()) return false;
    LastError = err::PcFileCreateFailed;
    LastErrorText = "Cannot create a file beside " + pcPath;
    return false;
  }
  LastDownloadTimeUnreadable = false;
  const PlcDataSink store = [&file](std::span<const uint8_t> bytes) { return file.Write(bytes); };
  if (!ReadPlcFileStream(plcPath, store)) {
    noSpace();
    return false;
  }
  FileInfo info;
  if (!QueryPlcFile(plcPath, info)) return false;
  // An open that announced less than the file holds (a file the controller's program appends to)
  // shows in the size its information gives now: the read goes on up to that size, never further.
  if (info.status == 0 && info.handle >= 0 && LastReadServedSize == LastReadAnnouncedSize &&
      info.size > LastReadAnnouncedSize && !ReadPlcFileOn(plcPath, info.size, store)) {
    noSpace();
    return false;
  }
  // The creation time cannot be set on this system; the modification time carries the file's age.
  // A stamp that is no time (a month 0) costs the file nothing: it keeps the time it was written,
  // and the caller tells so.
  int64_t modified = 0;
  const bool dated = UnixFromStamp(info.modified, modified);
  LastDownloadTimeUnreadable = !dated && info.status == 0 && info.handle >= 0;
  if ((!dated && !LastDownloadTimeUnreadable) || (dated && !file.SetModified(modified)) ||
      !file.ApplyAttributes(info.attributes)) {
    LastError = err::PcFileTimesFailed;
    return false;
  }
  if (!file.Commit()) {
    if (noSpace()) return false;
    LastError = err::PcFileCreateFailed;
    LastErrorText = "Cannot store " + pcPath;
    return false;
  }
  return true;
}

bool TSynPlcCom::UploadPlcFile(std::string_view plcPath, const std::string& pcPath, int32_t biasMinutes) {
  auto unreadable = [this](std::string text) {
    LastError = err::PlcFileOpenRefused;
    LastErrorText = std::move(text);
    return false;
  };
  PcInputFile file;
  // The controller takes sizes of 32 bits.
  if (!file.Open(pcPath) || file.Size() > UINT32_MAX) return unreadable("Cannot read PC file " + pcPath);
  PlcTimeStamp created;
  PlcTimeStamp modified;
  PcFileTimes times;
  if (file.Times(times)) {
    const int64_t shift = int64_t{biasMinutes} * 60;
    if (!StampFromUnix(times.created + shift, created) || !StampFromUnix(times.modified + shift, modified))
      created = modified = PlcTimeStamp{};
  }
  // The size went out with the open: a file that changes while it is sent would leave the controller
  // a file that is neither the old nor the new one, so it fails before its last piece goes out.
  auto changed = [&] {
    return unreadable("PC file " + pcPath + " changed while it was sent (" + std::to_string(file.Size()) +
                      " bytes when it was opened, " + std::to_string(file.CurrentSize()) + " now)");
  };
  const PlcDataSource source = [&](uint64_t offset, std::span<uint8_t> piece) {
    if (!file.ReadAt(offset, piece))
      return file.Changed() ? changed() : unreadable("Cannot read PC file " + pcPath);
    if (offset + piece.size() == file.Size() && file.Changed()) return changed();
    return true;
  };
  return WritePlcFileFrom(plcPath, static_cast<uint32_t>(file.Size()), source, created, modified);
}

}  // namespace corvane
