#pragma once
// Identification answers as a controller sends them, and the broken kinds a scan must skip.

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::test {

struct IdentTexts {
  std::string cpuType;
  std::string text2;
  std::string identText3;
  std::string firmwareVersion;
};

enum class BrokenAnswer {
  kSixBytes,      // only the datagram header
  kWrongStart,    // byte 6 is not 0x68
  kWrongEnd,      // the byte after the checksum is not 0x16
  kTextsOverrun,  // the text lengths add up to more than the datagram holds
};

// A well-formed answer datagram (header, long frame, even length). Each text at most 255 bytes and all
// four together at most 248.
std::vector<std::uint8_t> BuildIdentAnswer(const IdentTexts& texts, std::uint16_t sequence = 2);
std::vector<std::uint8_t> BuildBrokenAnswer(BrokenAnswer kind, const IdentTexts& texts);
// A controller's positive short answer to the link-status request.
std::vector<std::uint8_t> BuildLinkStatusAnswer(std::uint16_t sequence = 1);

}  // namespace corvane::test
