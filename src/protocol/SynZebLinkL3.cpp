// Layer 3's PC files: what a download writes and an upload reads, with their codes.
#include "protocol/SynZebLinkL3.h"

#include "protocol/ErrorCodes.h"

namespace corvane {

// Stops at the first failing step (create, write, close) and records that step's code.
bool TSynZebLinkL3::SavePcFile(PcOutputFile& file, const std::string& path, std::span<const uint8_t> data) {
  if (!file.Create(path)) {
    Layer3Error = err::PcFileCreateFailedL3;
  } else if (!file.Write(data)) {
    Layer3Error = err::PcFileShortWrite;
  } else if (!file.Close()) {
    Layer3Error = err::PcFileCloseFailed;
  } else {
    return true;
  }
  // A full disk also sets LastError and a message naming the path, on top of the step's code in
  // Layer3Error.
  if (NoSpaceLeft(file.LastErrno())) {
    LastError = err::PcDiskFull;
    LastErrorText = NoSpaceMessage(path);
  }
  return false;
}

bool TSynZebLinkL3::LoadPcFile(const std::string& path, uint64_t limit, PcLongerFile longer,
                               uint32_t noMemory, std::vector<uint8_t>& data) {
  switch (ReadPcFile(path, limit, longer, data)) {
    case PcReadResult::Ok:
      return true;
    case PcReadResult::OpenFailed:
      Layer3Error = err::PcFileOpenFailed;
      return false;
    case PcReadResult::NoMemory:
      // Each upload passes its own out-of-memory code.
      Layer3Error = noMemory;
      return false;
    case PcReadResult::ShortRead:
    // A short read and a file longer than allowed both end with PcFileShortRead.
    case PcReadResult::TooLong:
      break;
  }
  Layer3Error = err::PcFileShortRead;
  return false;
}

}  // namespace corvane
