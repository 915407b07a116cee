// Program code and tables between PC files and the controller's program and table memory.
#include <unistd.h>

#include <cstring>
#include <new>
#include <stdexcept>

#include "protocol/ErrorCodes.h"
#include "protocol/SynZebLinkL3.h"

namespace corvane {
namespace {

// Series whose second code-size word counts 16-byte units in a download.
bool SecondSizeInUnits(char series) {
  // Only these series have the second code-size word scaled by 16 in DownloadLayout.
  return series == 'G' || series == 'H' || series == 'K' || series == 'L';
}

bool Exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

}  // namespace

// Without table memory the whole code size is header word 38. With tables, word 38 is the table
// size instead, and the code size is word 6 plus word 8. For example, word 6 = 4096 and word 8 =
// 32 give 4608 bytes on series G, or 4128 bytes on a series whose second word is not scaled.
ProgramLayout TSynZebLinkL3::DownloadLayout() const {
  ProgramLayout layout;
  const char series = SeriesLetter();
  if (!HasTableMemory(series)) {
    layout.codeSize = ProgramHeader.Word(38);
    return layout;
  }
  layout.hasTables = true;
  layout.codeSize = uint32_t{ProgramHeader.Word(6)} +
                    uint32_t{ProgramHeader.Word(8)} * (SecondSizeInUnits(series) ? 16u : 1u);
  layout.tableSize = ProgramHeader.Word(38);
  // Identity entry 7 is the table memory, the same address that ReadProgram reads and WriteProgram
  // writes.
  layout.tableAddress = IdentityBlock.entries[7].address;
  return layout;
}

std::string TSynZebLinkL3::TableFileName(const std::string& codeFile) {
  const std::size_t slash = codeFile.rfind('/');
  const std::size_t dot = codeFile.rfind('.');
  // A dot counts as an extension only after the last slash: "dir.v/prog" keeps the stem
  // "dir.v/prog", and "prog.bin" gives "prog".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = hasExtension ? codeFile.substr(0, dot) : codeFile;
  const std::string tab = stem + ".TAB";
  // An existing .TAB file is preferred; otherwise the name is .MTB, whether or not that file
  // exists.
  return Exists(tab) ? tab : stem + ".MTB";
}

bool TSynZebLinkL3::ReadProgram(uint8_t* code, uint32_t codeSize, uint8_t* tables, uint32_t tableSize) {
  const uint32_t base = IdentityBlock.entries[0].address;
  // The header is read first and on its own, so a code size shorter than the header fails before
  // any memory is touched.
  if (codeSize < kProgramHeaderLength || !ReadMemory(base, kProgramHeaderLength, code)) {
    Layer3Error = err::ProgramReadFailed;
    return false;
  }
  // Run-time bits are never part of a saved program.
  code[12] &= 0x0F;
  // The rest of the code follows directly after the header. Tables are read only when a buffer and
  // a non-zero size are given, so a caller without table memory can pass null and 0.
  if (!ReadMemoryBlock(base + kProgramHeaderLength, codeSize - kProgramHeaderLength,
                       code + kProgramHeaderLength) ||
      (tables != nullptr && tableSize > 0 &&
       !ReadMemoryBlock(DownloadLayout().tableAddress, tableSize, tables))) {
    Layer3Error = err::ProgramReadFailed;
    return false;
  }
  return true;
}

bool TSynZebLinkL3::WriteProgram(const uint8_t* code, uint32_t codeSize, const uint8_t* tables,
                                 uint32_t tableSize) {
  // Each part is skipped when its pointer is null or its size is 0. Code goes to identity entry 0
  // and tables to entry 7.
  if ((code != nullptr && codeSize > 0 &&
       !WriteMemoryBlock(IdentityBlock.entries[0].address, codeSize, code)) ||
      (tables != nullptr && tableSize > 0 &&
       !WriteMemoryBlock(IdentityBlock.entries[7].address, tableSize, tables))) {
    Layer3Error = err::ProgramWriteFailed;
    return false;
  }
  // The header is read back after writing so that ProgramHeader describes the program now in the
  // controller. A program that was written but whose header cannot be read still fails, with its
  // own code.
  if (!ReadProgramHeader()) {
    Layer3Error = err::HeaderReadBackFailed;
    return false;
  }
  return true;
}

bool TSynZebLinkL3::DownloadProgram(const std::string& codeFile) {
  const ProgramLayout layout = DownloadLayout();
  std::string tableFile;
  if (layout.hasTables) {
    // The chosen table file is deleted before anything is read, so a download that fails
    // afterwards leaves no earlier table file beside the code file.
    tableFile = TableFileName(codeFile);
    ::unlink(tableFile.c_str());
  }
  std::vector<uint8_t> code;
  std::vector<uint8_t> tables;
  try {
    // Sizes come from header words and may be large, so an allocation failure is turned into an
    // error code instead of an exception.
    code.resize(layout.codeSize);
    tables.resize(layout.tableSize);
  } catch (const std::bad_alloc&) {
    Layer3Error = err::NoMemoryProgramDownload;
    return false;
  }
  if (!ReadProgram(code.data(), layout.codeSize, tables.data(), layout.tableSize)) return false;
  PcOutputFile codeOut;
  PcOutputFile tableOut;
  // Both files are saved before Keep is called on either, so Keep is reached only once every
  // needed file was written.
  if (!SavePcFile(codeOut, codeFile, code)) return false;
  if (layout.hasTables && layout.tableSize > 0 && !SavePcFile(tableOut, tableFile, tables)) return false;
  codeOut.Keep();
  tableOut.Keep();
  return true;
}

bool TSynZebLinkL3::UploadProgram(const std::string& codeFile, const std::string& tableFile) {
  // A zero limit means there is no program memory to fill, and the upload succeeds without reading
  // the file.
  const uint32_t limit = MaxProgramSize();
  if (limit == 0) return true;
  // A file longer than the memory would arrive cut and leave a broken program; it is refused (3308).
  std::vector<uint8_t> code;
  if (!LoadPcFile(codeFile, limit, PcLongerFile::Refuse, err::NoMemoryProgramUpload, code)) return false;
  std::vector<uint8_t> tables;
  // The table file may be at most as long as table memory (identity entry 7).
  const uint32_t tableLimit = IdentityBlock.entries[7].length;
  // Tables are loaded only when the series has table memory, that memory has a length and a table
  // file is named. Otherwise `tables` stays empty and WriteProgram skips it because its size is 0.
  if (HasTableMemory(SeriesLetter()) && tableLimit > 0 && !tableFile.empty() &&
      !LoadPcFile(tableFile, tableLimit, PcLongerFile::Refuse, err::NoMemoryProgramUpload, tables))
    return false;
  return WriteProgram(code.data(), static_cast<uint32_t>(code.size()), tables.data(),
                      static_cast<uint32_t>(tables.size()));
}

}  // namespace corvane
