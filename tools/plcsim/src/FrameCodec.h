#pragma once
// The controller's side of the wire: decodes one request datagram (6-byte header plus one frame) and
// builds reply datagrams. Pure functions over byte spans; no sockets, no clocks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Bytes.h"

namespace plcsim {

struct DecodedRequest {
  uint8_t sequenceLow = 0;  // the two sequence bytes exactly as received
  uint8_t sequenceHigh = 0;
  uint16_t sequence = 0;  // little-endian value of those bytes
  bool shortFrame = false;
  uint8_t destination = 0;
  uint8_t source = 0;
  uint8_t functionCode = 0;
  int service = -1;
  Bytes data;  // service data after the service code (empty for short frames)
};

// Empty text when the datagram holds a well-formed request; otherwise why it is ignored. The sequence
// bytes are filled as soon as the header is long enough, so an ignored request can still be logged.
std::string DecodeRequest(const uint8_t* datagram, size_t n, DecodedRequest& out);

// Function code a request for `service` must carry, or -1 when the service has no frame of its own.
int ExpectedFunctionCode(int service, bool toBroadcast);

Bytes LongReplyFrame(uint8_t destination, uint8_t source, uint8_t functionCode, const Bytes& data);
Bytes ShortReplyFrame(uint8_t destination, uint8_t source, uint8_t functionCode);
Bytes AckFrame();  // the one-byte short acknowledgement 0xE5

// Header (sequence bytes, kind 2, 0, frame length big-endian), the frame, and a zero byte when the
// total would be odd.
Bytes ReplyDatagram(uint8_t sequenceLow, uint8_t sequenceHigh, const Bytes& frame);

inline constexpr uint8_t kFcPositive = 0x08;
inline constexpr uint8_t kFcShortPositive = 0x00;
inline constexpr uint8_t kFcRejected = 0x03;
inline constexpr uint8_t kFcAccessRefused = 0x04;
inline constexpr uint8_t kBroadcastStation = 127;

}  // namespace plcsim
