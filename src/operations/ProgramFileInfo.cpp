/*
 * Copies and checks the header, takes the information block's offset from its word 2, and decodes
 * the block only when all of it lies within the bytes.
 */
#include "operations/ProgramFileInfo.h"

#include <algorithm>

namespace corvane {

std::optional<ProgramInfoTexts> ProgramFileInfo(const std::vector<uint8_t>& code) {
  if (code.size() < kProgramHeaderLength) return std::nullopt;
  uint8_t bytes[kProgramHeaderLength];
  std::copy_n(code.begin(), kProgramHeaderLength, bytes);
  ProgramHeader header;
  if (!CheckProgramHeader(bytes, header)) return std::nullopt;
  const std::size_t offset = header.Word(2);
  // Checking offset first keeps the subtraction from wrapping. With 100 bytes, offset 60 leaves
  // 40, fewer than the block needs.
  if (offset > code.size() || code.size() - offset < kProgramInfoLength) return std::nullopt;
  return DecodeProgramInfo(code.data() + offset);
}

}  // namespace corvane
