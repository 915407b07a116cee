// ReadNetworkConfig: the controller's configuration block, checked and decoded.
#include <cstdint>

#include "discovery/RequestSteps.h"

namespace corvane {

int ReadNetworkConfig(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs,
                      NetworkConfig& config) {
  using request_steps::Step;
  // Cleared first, so a failed or partial read never leaves an earlier controller's values in the
  // caller's record.
  config = NetworkConfig{};
  const int opened = request_steps::Open(com, address, port, timeoutMs).result;
  // An open result of 1 (no answer to the probe) becomes kNetOpenNoAnswer; any other nonzero
  // result becomes kNetOpenFailed.
  if (opened != 0) return request_steps::OpenFailure(opened, kNetOpenNoAnswer, kNetOpenFailed);

  // A refusal comes back as kRequestAccessDenied and any other identification failure as
  // kNetIdentifyFailed; both are passed on unchanged.
  if (const int r = request_steps::IdentifyStep(com, kNetIdentifyFailed); r != kRequestOk) return r;

  uint8_t block[kNetworkConfigReadLength] = {};
  if (const int r =
          Step(com, kNetReadFailed,
               [&] { return com.ReadConfig(kConfigBlockAddress, kNetworkConfigReadLength, block); });
      r != kRequestOk) {
    return r;
  }

  switch (DecodeConfigBlock(block, sizeof block, config).verdict) {
    case ConfigBlockVerdict::Sound:
      return kRequestOk;
    case ConfigBlockVerdict::InterfacesBad:
      return kNetInterfacesBad;
    case ConfigBlockVerdict::BlockBad:
      break;
  }
  // Reached for BlockBad and for any verdict value outside the three listed cases, since the
  // switch has no default.
  return kNetBlockBad;
}

}  // namespace corvane
