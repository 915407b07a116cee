/*
 * Chooses between the SLOW and FAST transfer modes from what the controller reports. It first
 * reads the identity texts for the series letter and firmware version, then reads the network
 * configuration to compare its first interface address with the address used. A refusal or cancel
 * from either read is passed on as its own code, and any other failure as kAutoModeFailed.
 */
#include "operations/AutoMode.h"

#include <arpa/inet.h>

#include <charconv>

#include "discovery/ControllerRequests.h"
#include "protocol/ErrorCodes.h"

namespace corvane {

// For example "6.5" gives 6 * 256 + 5 = 0x0605, while "6" (no dot) or "6.x" gives 0; digits after
// the minor number are ignored, so "6.5b" still gives 0x0605.
uint32_t FirmwareVersionNumber(const std::string& text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos) return 0;
  unsigned major = 0;
  unsigned minor = 0;
  const char* begin = text.data();
  const auto a = std::from_chars(begin, begin + dot, major);
  const auto b = std::from_chars(begin + dot + 1, begin + text.size(), minor);
  if (a.ec != std::errc() || a.ptr != begin + dot || b.ec != std::errc() || b.ptr == begin + dot + 1)
    return 0;
  return major * 256 + minor;
}

int ChooseAutoMode(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs,
                   TransferMode& chosen) {
  IdentTexts texts;
  // Cleared so that a code left by an earlier request is not read as the cause of this failure.
  com.LastError = 0;
  if (!com.ReadIdentTexts(texts)) {
    if (com.LastError == err::AccessRefused) return kRequestAccessDenied;
    if (com.LastError == err::Canceled) return kRequestCanceled;
    return kAutoModeFailed;
  }
  const char series = com.SeriesLetter();
  const uint32_t version = FirmwareVersionNumber(texts.Text(3));
  // An unreadable version gives 0, so series K or L with unknown firmware also gets SLOW.
  chosen = (series == 'K' || series == 'L') && version < 0x0605 ? TransferMode::Slow : TransferMode::Fast;

  NetworkConfig config;
  const int read = ReadNetworkConfig(com, address, port, timeoutMs, config);
  if (read == kRequestAccessDenied || read == kRequestCanceled) return read;
  if (read != kRequestOk) return kAutoModeFailed;
  char first[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = config.entries[0].address;
  ::inet_ntop(AF_INET, &a, first, sizeof first);
  // The address check can only turn FAST into SLOW, never the reverse.
  if (address != first) chosen = TransferMode::Slow;
  return kRequestOk;
}

}  // namespace corvane
