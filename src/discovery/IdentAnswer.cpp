/*
 * Validates an identification answer and copies its texts. The frame must start with 0x68 at
 * offset 6 and end with 0x16 at offset 11 plus the length byte at offset 7. Four text lengths sit
 * at offsets 13 to 16, and the texts follow back to back from offset 17. Results are written to
 * the answer only after every check passes.
 */
#include "IdentAnswer.h"

#include <string>

namespace corvane {
namespace {

constexpr std::size_t kFrameStart = 6;
constexpr std::size_t kFrameLength = 7;
constexpr std::size_t kTextLengths = 13;
constexpr std::size_t kTexts = 17;
constexpr std::uint8_t kVariableFrameStart = 0x68;
constexpr std::uint8_t kFrameEnd = 0x16;

// A text field of the record is zero-terminated, so a zero byte ends the text as well as the field size.
std::string TakeText(const std::uint8_t* text, std::size_t textLength, std::size_t fieldMax) {
  std::string result;
  // A text stops at its declared length, its field maximum, or a zero byte, whichever comes first.
  for (std::size_t i = 0; i < textLength && i < fieldMax && text[i] != 0; ++i) {
    result.push_back(static_cast<char>(text[i]));
  }
  return result;
}

}  // namespace

int ParseIdentAnswer(const std::uint8_t* bytes, std::size_t length, TDiscoveredPLC& answer) {
  if (bytes == nullptr || length <= kFrameStart) return kIdentTooShort;
  if (bytes[kFrameStart] != kVariableFrameStart) return kIdentBadFrame;
  if (length <= kFrameLength) return kIdentBadFrame;
  // A length byte of 20 places the end byte at offset 31, so the datagram needs at least 32 bytes.
  const std::size_t endOffset = 11 + static_cast<std::size_t>(bytes[kFrameLength]);
  if (endOffset >= length || bytes[endOffset] != kFrameEnd) return kIdentBadFrame;
  if (length < kTexts) return kIdentBadFrame;

  std::size_t lengths[4];
  std::size_t total = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    lengths[i] = bytes[kTextLengths + i];
    total += lengths[i];
  }
  // Each length is at most 255, so the sum cannot overflow. It must fit in the bytes after offset
  // 17, which keeps every TakeText read inside the datagram.
  if (total > length - kTexts) return kIdentBadFrame;

  const std::uint8_t* text = bytes + kTexts;
  std::string cpuType = TakeText(text, lengths[0], TDiscoveredPLC::kCpuTypeMax);
  // The second text is skipped by its declared length alone.
  text += lengths[0] + lengths[1];  // the second text is not kept
  std::string identText3 = TakeText(text, lengths[2], TDiscoveredPLC::kIdentText3Max);
  text += lengths[2];
  std::string firmwareVersion = TakeText(text, lengths[3], TDiscoveredPLC::kFirmwareVersionMax);

  while (!cpuType.empty() && cpuType.back() == ' ') cpuType.pop_back();
  answer.cpuType = std::move(cpuType);
  answer.identText3 = std::move(identText3);
  answer.firmwareVersion = std::move(firmwareVersion);
  return kIdentAccepted;
}

}  // namespace corvane
