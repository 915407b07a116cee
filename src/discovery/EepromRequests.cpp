// The EEPROM requests: its state, its switch, starting the copy of the program into it, and the
// progress of that copy.
#include <cstdint>

#include "discovery/RequestSteps.h"

namespace corvane {
namespace {

using namespace request_steps;

// Any nonzero open result becomes one of the two open-failure codes, and the caller stops before
// reading any status.
int OpenForState(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs) {
  const Opened opened = Open(com, address, port, timeoutMs);
  if (opened.result != 0) return OpenFailure(opened.result, kRequestOpenNoAnswer, kRequestOpenFailed);
  return kRequestOk;
}

}  // namespace

int ReadEepromState(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs,
                    bool& enabled) {
  // Reset first, so every failure return leaves enabled false.
  enabled = false;
  if (const int r = OpenForState(com, address, port, timeoutMs); r != kRequestOk) return r;
  uint16_t status = 0;
  if (const int r = Step(com, kEepromStateStatusFailed, [&] { return com.ReadStatusWord(status); });
      r != kRequestOk) {
    return r;
  }
  // The error bit is tested before the enabled bit, so a reported error never sets enabled.
  if ((status & kStatusError) != 0) return kEepromStateErrorBit;
  enabled = (status & kStatusEepromEnabled) != 0;
  return kRequestOk;
}

int SetEepromState(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs, bool wanted,
                   const WaitFunction& wait) {
  if (const int r = OpenForState(com, address, port, timeoutMs); r != kRequestOk) return r;
  uint16_t status = 0;
  if (const int r = Step(com, kSetEepromFirstStatusFailed, [&] { return com.ReadStatusWord(status); });
      r != kRequestOk) {
    return r;
  }
  if ((status & kStatusError) != 0) return kSetEepromErrorBit;
  // When the state already matches, the function returns without identifying or changing anything.
  if (((status & kStatusEepromEnabled) != 0) == wanted) return kRequestOk;

  // The switch is only offered by some series, which the object knows from its identification.
  if (!IdentificationCurrent(com)) {
    // A failed identification reports the same code as a failed switch.
    if (const int r = IdentifyStep(com, kSetEepromChangeFailed); r != kRequestOk) return r;
  }
  if (const int r = Step(com, kSetEepromChangeFailed, [&] { return com.SetEepromEnabled(wanted); });
      r != kRequestOk) {
    return r;
  }

  // The second status read happens only after Settle with the caller's wait. The change counts
  // only if that read shows the wanted bit and no error.
  Settle(wait);
  if (const int r = Step(com, kSetEepromSecondStatusFailed, [&] { return com.ReadStatusWord(status); });
      r != kRequestOk) {
    return r;
  }
  if (((status & kStatusEepromEnabled) != 0) != wanted || (status & kStatusError) != 0)
    return kSetEepromNotAsWanted;
  return kRequestOk;
}

int ProgramEeprom(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs,
                  const WaitFunction& wait) {
  if (const int r = OpenForState(com, address, port, timeoutMs); r != kRequestOk) return r;
  uint16_t status = 0;
  if (const int r = Step(com, kProgramEepromFirstStatusFailed, [&] { return com.ReadStatusWord(status); });
      r != kRequestOk) {
    return r;
  }
  if ((status & kStatusError) != 0) return kProgramEepromErrorBit;
  // Programming needs the EEPROM enabled. This is checked after the error bit, so an error wins
  // when both apply.
  if ((status & kStatusEepromEnabled) == 0) return kProgramEepromNotEnabled;

  if (const int r =
          Step(com, kProgramEepromCommandFailed, [&] { return com.SendCommand(kCommandProgramEeprom); });
      r != kRequestOk) {
    return r;
  }

  Settle(wait);
  if (const int r = Step(com, kProgramEepromSecondStatusFailed, [&] { return com.ReadStatusWord(status); });
      r != kRequestOk) {
    return r;
  }
  // The started bit must appear in the status read after the command and the wait.
  if ((status & kStatusEepromStarted) == 0 || (status & kStatusError) != 0) return kProgramEepromNotStarted;
  return kRequestOk;
}

int ReadFlashProgress(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs,
                      FlashProgress& progress) {
  // Reset first, so every failure return leaves total, position and busy at their defaults.
  progress = FlashProgress{};
  if (const int r = OpenForState(com, address, port, timeoutMs); r != kRequestOk) return r;
  // The status block's address and the programming total come from the object's identification.
  if (!IdentificationCurrent(com)) {
    if (const int r = IdentifyStep(com, kFlashProgressReadFailed); r != kRequestOk) return r;
  }
  StatusBlockWords block;
  if (const int r = Step(com, kFlashProgressReadFailed, [&] { return com.ReadStatusBlock(block); });
      r != kRequestOk)
    return r;
  // Word 1, low byte (wire byte 3), bit 0: the controller reports an error.
  if ((block.bytes[3] & 0x01) != 0) return kFlashProgressErrorBit;
  // The total comes from the protocol object's identification, which the code above ensures is
  // current.
  progress.total = com.ProgramSize();
  // Word 2 counts 256-byte units, so 0x0012 gives a position of 18 × 256 = 4608 bytes.
  progress.position = uint32_t{block.Word(2)} * 256u;
  progress.busy = block.EepromProgramming();
  return kRequestOk;
}

}  // namespace corvane
