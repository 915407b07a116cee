#pragma once
// ZEBLINK frames in the PROFIBUS FDL telegram layout: long frames (0x68) carry data, short frames
// (0x10) carry none, 0xE5 is the one-byte acknowledgement. Pure functions over byte spans.
#include <cstddef>
#include <cstdint>

namespace corvane {

inline constexpr uint8_t kBroadcastStation = 127;
inline constexpr std::size_t kMaxRequestData = 250;  // data bytes after the service code
inline constexpr std::size_t kMaxReplyData = 250;    // the reply area
inline constexpr std::size_t kMaxFrameLength = kMaxRequestData + 10;

enum ReplyVerdict : int { kReplyInvalid = -1, kReplyRefusedCode3 = -2, kReplyAccessRefused = -3 };

// Function code of a request frame for a service code, or 0 when the service has no frame.
// `shortFrame` tells which frame form the service travels in.
uint8_t RequestFunctionCode(int service, uint8_t destination, bool& shortFrame);

// Writes the request frame into `out` (room for n + 10 bytes) and returns its length:
// n + 10 for a long frame, 6 for a short frame, 0 when the service code has no frame.
std::size_t BuildFrame(int service, const uint8_t* data, std::size_t n, uint8_t destination, uint8_t source,
                       uint8_t* out);

// Checks a reply frame of `length` received bytes sent to `own` from `plc`. Returns the number of
// reply data bytes (they start at offset 7), or a ReplyVerdict. Never reads past `length`; a long
// frame whose data unit would not fit the 250-byte reply area is invalid.
int ParseReply(const uint8_t* frame, std::size_t length, uint8_t own, uint8_t plc);

}  // namespace corvane
