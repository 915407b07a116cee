#pragma once
// Layer 3: program, registers, databox and disk files between PC files and the controller.
// Failures leave a code in Layer3Error, with the lower layers' codes still in place.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "protocol/PcFile.h"
#include "protocol/SynZebLinkL2.h"

namespace corvane {

// Where the program lives, from the cached header and identity block.
struct ProgramLayout {
  uint32_t codeSize = 0;
  uint32_t tableSize = 0;  // 0 for series without table memory
  uint32_t tableAddress = 0;
  bool hasTables = false;
};

class TSynZebLinkL3 : public TSynZebLinkL2 {
 public:
  // Each needs a successful Identify first. Downloads that fail after creating a PC file remove it.
  bool DownloadProgram(const std::string& codeFile);
  bool UploadProgram(const std::string& codeFile, const std::string& tableFile);
  bool DownloadRemanent(const std::string& file);
  bool UploadRemanent(const std::string& file);
  bool DownloadDatabox(const std::string& file);
  bool UploadDatabox(const std::string& file);

  // Program code (its header's run-time bits cleared) and, when `tableSize` is not 0, the tables.
  bool ReadProgram(uint8_t* code, uint32_t codeSize, uint8_t* tables, uint32_t tableSize);
  bool WriteProgram(const uint8_t* code, uint32_t codeSize, const uint8_t* tables, uint32_t tableSize);

  // Code and table sizes of a download.
  ProgramLayout DownloadLayout() const;
  // The table file beside a code file: its extension replaced by ".TAB" when such a file exists,
  // otherwise by ".MTB".
  static std::string TableFileName(const std::string& codeFile);

  uint32_t Layer3Error = 0;

 private:
  // Writes a downloaded content to a PC file (3309, 3310, 3311); the file stays only after Keep().
  bool SavePcFile(PcOutputFile& file, const std::string& path, std::span<const uint8_t> data);
  // Reads an upload's PC file up to `limit` bytes (3307, 3308, `noMemory`).
  bool LoadPcFile(const std::string& path, uint64_t limit, PcLongerFile longer, uint32_t noMemory,
                  std::vector<uint8_t>& data);
  bool DownloadArea(uint8_t area, uint32_t size, uint32_t noMemory, uint32_t readFailed,
                    const std::string& file);
  bool UploadArea(uint8_t area, uint32_t size, uint32_t noMemory, uint32_t writeFailed,
                  const std::string& file);
};

}  // namespace corvane
