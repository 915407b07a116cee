/*
 * Builds request frames and checks reply frames for the controller link. BuildFrame asks
 * RequestFunctionCode which form and function code a service uses, then writes either a six-byte
 * short frame or a long frame that carries the service code and its data. ParseReply accepts the
 * single-byte acknowledgement, a short reply or a long reply, and maps any other frame to a
 * negative verdict.
 */
#include "protocol/Frame.h"

#include <initializer_list>

namespace corvane {
namespace {

// The checksum is the byte sum modulo 256.
uint8_t Sum(const uint8_t* p, std::size_t n) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += p[i];
  return static_cast<uint8_t>(sum);
}

bool IsIn(int service, std::initializer_list<int> codes) {
  for (int c : codes)
    if (c == service) return true;
  return false;
}

}  // namespace

// Services 0 and 255 travel as short frames. Listed services get 0x63 or 0x6C; either becomes 0x64
// when sent to station 127, so service 40 sent to station 127 gets 0x64. Any unlisted service gets
// 0 and has no frame.
uint8_t RequestFunctionCode(int service, uint8_t destination, bool& shortFrame) {
  shortFrame = false;
  if (service == 0 || service == 255) {
    shortFrame = true;
    return service == 0 ? 0x6E : 0x69;
  }
  uint8_t code = 0;
  if (IsIn(service, {3, 5, 8, 9, 12, 16, 17, 34}))
    code = 0x63;
  else if (IsIn(service, {1, 2, 4, 6, 7, 10, 11, 13, 35, 40, 44, 47, 48, 49, 130, 132, 133, 135}))
    code = 0x6C;
  if (code != 0 && destination == kBroadcastStation) code = 0x64;
  return code;
}

std::size_t BuildFrame(int service, const uint8_t* data, std::size_t n, uint8_t destination, uint8_t source,
                       uint8_t* out) {
  bool shortFrame = false;
  const uint8_t function = RequestFunctionCode(service, destination, shortFrame);
  if (function == 0) return 0;
  if (shortFrame) {
    out[0] = 0x10;
    out[1] = destination;
    out[2] = source;
    out[3] = function;
    out[4] = Sum(out + 1, 3);
    out[5] = 0x16;
    return 6;
  }
  if (n > kMaxRequestData) return 0;
  // LE counts destination, source, function code, service code and data, so 2 data bytes give LE 6
  // and a 12-byte frame.
  const uint8_t le = static_cast<uint8_t>(n + 4);
  out[0] = 0x68;
  out[1] = le;
  out[2] = le;
  out[3] = 0x68;
  out[4] = destination;
  out[5] = source;
  out[6] = function;
  out[7] = static_cast<uint8_t>(service);
  for (std::size_t i = 0; i < n; ++i) out[8 + i] = data[i];
  out[8 + n] = Sum(out + 4, n + 4);
  out[9 + n] = 0x16;
  return n + 10;
}

// A length of -1, -2 or -3 is a verdict, never a byte count; a lone 0xE5 or a short reply with
// code 0 or 8 means success with no data.
int ParseReply(const uint8_t* frame, std::size_t length, uint8_t own, uint8_t plc) {
  if (length >= 1 && frame[0] == 0xE5) return 0;

  if (length >= 6 && frame[0] == 0x10 && frame[2] == plc && frame[1] == own &&
      frame[4] == Sum(frame + 1, 3) && frame[5] == 0x16) {
    switch (frame[3]) {
      case 0:
      case 8:
        return 0;
      case 3:
        return kReplyRefusedCode3;
      case 4:
        return kReplyAccessRefused;
      default:
        return kReplyInvalid;
    }
  }

  if (length < 7 || frame[0] != 0x68 || frame[3] != 0x68 || frame[1] != frame[2]) return kReplyInvalid;
  const std::size_t le = frame[1];
  // LE counts destination, source and function code before the data unit.
  if (le < 3 || le - 3 > kMaxReplyData || length < le + 6) return kReplyInvalid;
  if (frame[5] != plc || frame[4] != own || frame[le + 4] != Sum(frame + 4, le) || frame[le + 5] != 0x16)
    return kReplyInvalid;
  switch (frame[6]) {
    case 0:
    case 8:
      return static_cast<int>(le - 3);
    case 4:
      return kReplyAccessRefused;
    default:
      return kReplyInvalid;
  }
}

}  // namespace corvane
