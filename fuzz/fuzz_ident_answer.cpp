// Identification answers come from anyone on the local network: any bytes must be checked without
// reading past them, and an accepted answer must fit the record's fields.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "discovery/IdentAnswer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvane::TDiscoveredPLC answer;
  const int result = corvane::ParseIdentAnswer(data, size, answer);
  if (result != corvane::kIdentAccepted && result != corvane::kIdentTooShort &&
      result != corvane::kIdentBadFrame) {
    std::abort();
  }
  if (result == corvane::kIdentTooShort && size > 6) std::abort();
  if (result == corvane::kIdentAccepted) {
    if (answer.cpuType.size() > corvane::TDiscoveredPLC::kCpuTypeMax ||
        answer.identText3.size() > corvane::TDiscoveredPLC::kIdentText3Max ||
        answer.firmwareVersion.size() > corvane::TDiscoveredPLC::kFirmwareVersionMax) {
      std::abort();
    }
    if (!answer.cpuType.empty() && answer.cpuType.back() == ' ') std::abort();
  }
  return 0;
}
