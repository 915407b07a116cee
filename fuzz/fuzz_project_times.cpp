// FILELIST.TXT lines, their time stamps and the UTC-bias file: texts that come with any project.
#include <cstddef>
#include <cstdint>
#include <string>

#include "operations/ProjectFileTimes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const corvane::FileListLine& line : corvane::ParseFileList(text)) {
    int64_t seconds = 0;
    corvane::ParseFileListStamp(line.stamp, seconds);
  }
  int bias = 0;
  corvane::ParseUtcBias(text, bias);
  return 0;
}
