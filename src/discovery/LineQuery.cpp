#include "discovery/LineQuery.h"

#include "discovery/ControllerRequests.h"
#include "protocol/ErrorCodes.h"

namespace corvane {
namespace {

// The text at `index`, cut to the answer record's length and without trailing blanks.
std::string AnswerText(const IdentTexts& texts, int index, std::size_t most) {
  std::string value = texts.Text(index).substr(0, most);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

}  // namespace

int QueryLine(TSynZebLinkL3& com, uint16_t port, int timeoutMs, TDiscoveredPLC& answer) {
  answer = TDiscoveredPLC{};
  // The request channel does not read the address on these kinds.
  if (OpenPlcChannel(com, std::string(), port, timeoutMs) != 0) return kLineOpenFailed;
  com.LastError = 0;
  IdentTexts texts;
  if (!com.ReadIdentTexts(texts))
    return com.LastError == err::AccessRefused ? kLineAccessDenied : kLineNoTexts;
  answer.cpuType = AnswerText(texts, 0, TDiscoveredPLC::kCpuTypeMax);
  answer.identText3 = AnswerText(texts, 2, TDiscoveredPLC::kIdentText3Max);
  answer.firmwareVersion = AnswerText(texts, 3, TDiscoveredPLC::kFirmwareVersionMax);
  return kLineFound;
}

}  // namespace corvane
