// A program file from a project: its header and the information block the header points to.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "operations/ProgramFileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  (void)corvane::ProgramFileInfo(std::vector<uint8_t>(data, data + size));
  return 0;
}
