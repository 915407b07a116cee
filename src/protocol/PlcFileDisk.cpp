// Single memory-card files between the controller and the PC's disk, with their times.
#include <cstdint>

#include "protocol/ErrorCodes.h"
#include "protocol/PcFile.h"
#include "protocol/PlcTime.h"
#include "protocol/SynPlcCom.h"

namespace corvane {

bool TSynPlcCom::DownloadPlcFile(std::string_view plcPath, const std::string& pcPath) {
  std::vector<uint8_t> data;
  if (!ReadPlcFile(plcPath, data)) return false;
  // Removed again by its destructor unless every step below succeeds.
  PcOutputFile file;
  if (!file.Create(pcPath)) {
    LastError = err::PcFileCreateFailed;
    return false;
  }
  if (!file.Write(data)) {
    LastError = err::WriteFailed;
    return false;
  }
  FileInfo info;
  if (!QueryPlcFile(plcPath, info)) return false;
  // The creation time cannot be set on this system; the modification time carries the file's age.
  int64_t modified = 0;
  if (!UnixFromStamp(info.modified, modified) || !file.SetModified(modified) || !file.Close() ||
      !ApplyPcAttributes(pcPath, info.attributes)) {
    LastError = err::PcFileTimesFailed;
    return false;
  }
  file.Keep();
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
