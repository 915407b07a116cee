// Service-1 and service-0 replies, the program header and the information blocks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/Blocks.h"
#include "protocol/SynZebLinkL2.h"

// The reply goes to every decoder. The program header works on an exact 42-byte copy, and the two
// decoders that take no length run only when at least 58 or 55 bytes are present.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<uint8_t> reply(data, data + size);
  corvane::IdentityBlock block;
  corvane::DecodeIdentityBlock(reply.data(), reply.size(), block);
  corvane::IdentTexts texts;
  if (corvane::DecodeIdentTexts(reply.data(), reply.size(), texts))
    for (int i = 0; i < 4; ++i) (void)texts.Text(i);
  if (size >= 42) {
    uint8_t header[42];
    std::copy(data, data + 42, header);
    corvane::ProgramHeader decoded;
    corvane::CheckProgramHeader(header, decoded);
  }
  if (size >= 58) {
    corvane::MemorySizes sizes;
    // The input's first byte is passed as the char argument.
    corvane::DecodeMemorySizes(reply.data(), static_cast<char>(data[0]), sizes);
  }
  if (size >= 55) (void)corvane::DecodeProgramInfo(reply.data());
  corvane::FindEepromSwitch(reply.data(), reply.size());
  return 0;
}
