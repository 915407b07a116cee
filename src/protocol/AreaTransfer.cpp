// Remanent registers (area R) and the databox (area 128) between PC files and the controller.
#include <cstdlib>
#include <memory>

#include "protocol/ErrorCodes.h"
#include "protocol/SynZebLinkL3.h"

namespace corvane {
namespace {

constexpr uint8_t kAreaRegisters = 3;
constexpr uint8_t kAreaDatabox = 128;

struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

}  // namespace

bool TSynZebLinkL3::DownloadArea(uint8_t area, uint32_t size, uint32_t noMemory, uint32_t readFailed,
                                 const std::string& file) {
  if (size == 0) return true;
  // calloc keeps a size the controller merely claims from costing memory before data arrives.
  std::unique_ptr<uint8_t, FreeDeleter> buffer(static_cast<uint8_t*>(std::calloc(size, 1)));
  if (!buffer) {
    Layer3Error = noMemory;
    return false;
  }
  if (!ReadScratchpad(area, 0, size, buffer.get())) {
    Layer3Error = readFailed;
    return false;
  }
  PcOutputFile out;
  if (!SavePcFile(out, file, std::span<const uint8_t>(buffer.get(), size))) return false;
  out.Keep();
  return true;
}

bool TSynZebLinkL3::UploadArea(uint8_t area, uint32_t size, uint32_t noMemory, uint32_t writeFailed,
                               const std::string& file) {
  if (size == 0) return true;
  // A longer file fills the area and the rest is left out.
  std::vector<uint8_t> data;
  if (!LoadPcFile(file, size, PcLongerFile::Cut, noMemory, data)) return false;
  if (!WriteScratchpad(area, 0, static_cast<uint32_t>(data.size()), data.data())) {
    Layer3Error = writeFailed;
    return false;
  }
  return true;
}

bool TSynZebLinkL3::DownloadRemanent(const std::string& file) {
  uint32_t size = 0;
  if (!ReadRemanentSize(size)) {
    Layer3Error = err::RemanentSizeFailed;
    return false;
  }
  return DownloadArea(kAreaRegisters, size, err::NoMemoryRegisterDownload, err::RemanentReadFailed, file);
}

bool TSynZebLinkL3::UploadRemanent(const std::string& file) {
  return UploadArea(kAreaRegisters, MemorySizes.RegisterAreaSize(), err::NoMemoryRegisterUpload,
                    err::RegistersWriteFailed, file);
}

bool TSynZebLinkL3::DownloadDatabox(const std::string& file) {
  // No code of its own names a failed databox buffer; it counts as a failed databox read.
  return DownloadArea(kAreaDatabox, MemorySizes.DataboxSize(), err::DataboxReadFailed, err::DataboxReadFailed,
                      file);
}

bool TSynZebLinkL3::UploadDatabox(const std::string& file) {
  return UploadArea(kAreaDatabox, MemorySizes.DataboxSize(), err::NoMemoryDataboxUpload,
                    err::DataboxWriteFailed, file);
}

}  // namespace corvane
