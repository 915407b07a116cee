// RestartPlc and HaltPlc: one command word, a pause, and the status word that must confirm it.
#include <cstdint>

#include "discovery/RequestSteps.h"

namespace corvane {
namespace {

using namespace request_steps;

// Maps a restart kind to its command word; any other kind gives false, which RestartPlc reports as
// kRestartUnknownKind.
bool CommandForKind(int kind, uint16_t& word) {
  switch (kind) {
    case kRestartHot:
      word = kCommandHotRestart;
      return true;
    case kRestartCold:
      word = kCommandColdRestart;
      return true;
    case kRestartRunOnly:
      word = kCommandRun;
      return true;
    default:
      return false;
  }
}

}  // namespace

int RestartPlc(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs, int kind,
               const WaitFunction& wait) {
  const int opened = Open(com, address, port, timeoutMs).result;
  if (opened != 0) return OpenFailure(opened, kRequestOpenNoAnswer, kRequestOpenFailed);

  uint16_t command = 0;
  // The kind is checked only after the channel has been opened or kept.
  if (!CommandForKind(kind, command)) return kRestartUnknownKind;
  if (const int r = Step(com, kRestartCommandFailed, [&] { return com.SendCommand(command); });
      r != kRequestOk)
    return r;

  // The pause gives the controller time to change state before the status word, which alone
  // decides success, is read.
  Settle(wait);
  uint16_t status = 0;
  if (const int r = Step(com, kRestartStatusFailed, [&] { return com.ReadStatusWord(status); });
      r != kRequestOk)
    return r;
  // Bit 4 is a further run-state bit some controllers report right after a restart instead of bit 7.
  if ((status & kStatusError) != 0 || (status & (kStatusRunning | kStatusRunAlternative)) == 0)
    return kRestartNotRunning;
  // Reached, for example, with status 0x0080 or 0x0010; 0x0081 fails because bit 0, the error bit,
  // is set, and 0x0000 fails with neither run bit.
  return kRequestOk;
}

int HaltPlc(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs,
            const WaitFunction& wait) {
  const int opened = Open(com, address, port, timeoutMs).result;
  if (opened != 0) return OpenFailure(opened, kRequestOpenNoAnswer, kRequestOpenFailed);

  if (const int r = Step(com, kHaltCommandFailed, [&] { return com.SendCommand(kCommandHalt); });
      r != kRequestOk)
    return r;

  Settle(wait);
  uint16_t status = 0;
  if (const int r = Step(com, kHaltStatusFailed, [&] { return com.ReadStatusWord(status); }); r != kRequestOk)
    return r;
  // A halt counts only with bit 6 set and bits 7 and 0 clear: 0x0040 passes, while 0x00C0 and
  // 0x0041 give kHaltNotHalted.
  if ((status & kStatusRunning) != 0 || (status & kStatusHalted) == 0 || (status & kStatusError) != 0)
    return kHaltNotHalted;
  return kRequestOk;
}

}  // namespace corvane
