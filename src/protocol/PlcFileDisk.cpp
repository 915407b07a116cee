// Single memory-card files between the controller and the PC's disk, with their times.
#include <cstdint>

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
  if (!ReadPlcFileStream(plcPath, [&file](std::span<const uint8_t> bytes) { return file.Write(bytes); })) {
    noSpace();
    return false;
  }
  FileInfo info;
  if (!QueryPlcFile(plcPath, info)) return false;
  // The creation time cannot be set on this system; the modification time carries the file's age.
  int64_t modified = 0;
  if (!UnixFromStamp(info.modified, modified) || !file.SetModified(modified) ||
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
  std::vector<uint8_t> data;
  // The controller takes sizes of 32 bits.
  if (ReadPcFile(pcPath, UINT32_MAX, PcLongerFile::Refuse, data) != PcReadResult::Ok) {
    LastError = err::PlcFileOpenRefused;
    LastErrorText = "Cannot read PC file " + pcPath;
    return false;
  }
  PlcTimeStamp created;
  PlcTimeStamp modified;
  PcFileTimes times;
  if (ReadPcFileTimes(pcPath, times)) {
    const int64_t shift = int64_t{biasMinutes} * 60;
    if (!StampFromUnix(times.created + shift, created) || !StampFromUnix(times.modified + shift, modified))
      created = modified = PlcTimeStamp{};
  }
  return WritePlcFile(plcPath, data, created, modified);
}

}  // namespace corvane
