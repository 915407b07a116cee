#pragma once
// Checks one identification answer datagram and takes its texts.

#include <cstddef>
#include <cstdint>

#include "DiscoveredPlc.h"

namespace corvane {

enum IdentAnswerResult : int {
  kIdentAccepted = 0,
  kIdentTooShort = -1,  // 6 bytes or fewer
  kIdentBadFrame = -2,  // wrong start or end byte, or too short for its declared frame or texts
};

// Reads at most `length` bytes of `bytes`. On acceptance fills cpuType, identText3 and firmwareVersion
// (ipAddress is the caller's: it comes from the datagram's source). On rejection `answer` is unchanged.
int ParseIdentAnswer(const std::uint8_t* bytes, std::size_t length, TDiscoveredPLC& answer);

}  // namespace corvane
