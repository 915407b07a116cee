/*
 * Decodes one request datagram and builds the reply datagrams. DecodeRequest checks the 6-byte
 * header, then reads either a short frame (start byte 0x10) or a long frame (0x68, length, length,
 * 0x68 … checksum, 0x16), and finally checks the function code against the service through
 * ExpectedFunctionCode. On the reply side, LongReplyFrame, ShortReplyFrame and AckFrame produce a
 * bare frame, and ReplyDatagram wraps it in the same header, padded to an even length.
 */
#include "FrameCodec.h"

#include <algorithm>
#include <iterator>

namespace plcsim {
namespace {

// The checksum is the byte sum modulo 256, so 0x80 + 0x90 = 0x110 gives 0x10.
uint8_t Sum(const uint8_t* p, size_t n) {
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) sum += p[i];
  return static_cast<uint8_t>(sum);
}

bool IsReadKindService(int service) {
  switch (service) {
    case 1:
    case 2:
    case 4:
    case 6:
    case 7:
    case 10:
    case 11:
    case 13:
    case 35:
    case 40:
    case 44:
    case 47:
    case 48:
    case 49:
    case 130:
    case 132:
    case 133:
    case 135:
      return true;
    default:
      return false;
  }
}

bool IsWriteKindService(int service) {
  switch (service) {
    case 3:
    case 5:
    case 8:
    case 9:
    case 12:
    case 16:
    case 17:
    case 34:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Read-kind services need 0x6C, write-kind services need 0x63, and either kind sent to the
// broadcast station needs 0x64.
int ExpectedFunctionCode(int service, bool toBroadcast) {
  if (IsReadKindService(service)) return toBroadcast ? 0x64 : 0x6C;
  if (IsWriteKindService(service)) return toBroadcast ? 0x64 : 0x63;
  return -1;
}

std::string DecodeRequest(const uint8_t* d, size_t n, DecodedRequest& out) {
  out = DecodedRequest{};
  if (n < 6) return "datagram shorter than its header";
  out.sequenceLow = d[0];
  out.sequenceHigh = d[1];
  // The same two bytes also give a little-endian value, so 0x34, 0x12 gives 0x1234. The frame
  // length below is big-endian.
  out.sequence = GetU16LE(d);
  if (d[2] != 2) return "datagram kind is not 2";
  if (d[3] != 0) return "datagram header byte 3 is not 0";
  const size_t frameLength = GetU16BE(d + 4);
  if (frameLength == 0) return "empty frame";
  // Bytes past the frame are allowed, such as the pad byte that makes a datagram's length even.
  if (6 + frameLength > n) return "datagram shorter than its frame length";
  const uint8_t* f = d + 6;

  if (f[0] == 0x10) {
    if (frameLength < 6) return "short frame truncated";
    // The short-frame checksum covers destination, source and function code only.
    if (f[4] != Sum(f + 1, 3)) return "short frame checksum wrong";
    if (f[5] != 0x16) return "short frame end byte wrong";
    out.shortFrame = true;
    out.destination = f[1];
    out.source = f[2];
    out.functionCode = f[3];
    // A short frame has no service byte, so the function code picks one: 0x69 becomes 255 and 0x6E
    // becomes 0.
    if (f[3] == 0x69) {
      out.service = 255;
    } else if (f[3] == 0x6E) {
      out.service = 0;
    } else {
      return "short frame with unknown function code";
    }
    return {};
  }

  if (f[0] != 0x68) return "unknown frame start byte";
  if (frameLength < 10) return "long frame truncated";
  // le counts the bytes from destination to the end of the data, and the whole frame is le + 6
  // bytes. With le = 5 the frame holds destination, source, function code, service and one data
  // byte, the checksum is at f[9] and the end byte at f[10].
  const size_t le = f[1];
  if (f[2] != le) return "long frame length bytes differ";
  if (f[3] != 0x68) return "long frame second start byte wrong";
  if (le < 4) return "long frame without service code";
  if (le + 6 > frameLength) return "long frame longer than its datagram";
  if (f[le + 4] != Sum(f + 4, le)) return "long frame checksum wrong";
  if (f[le + 5] != 0x16) return "long frame end byte wrong";
  out.destination = f[4];
  out.source = f[5];
  out.functionCode = f[6];
  out.service = f[7];
  // The service data is le − 4 bytes: everything after the service byte up to the checksum.
  out.data.assign(f + 8, f + 4 + le);

  const bool toBroadcast = out.destination == kBroadcastStation;
  const int expected = ExpectedFunctionCode(out.service, toBroadcast);
  // A service with neither kind accepts 0x63 or 0x6C when sent to one station, and only 0x64 when
  // broadcast.
  if (expected >= 0) {
    if (out.functionCode != expected) return "function code does not match the service";
  } else if (toBroadcast ? out.functionCode != 0x64
                         : (out.functionCode != 0x63 && out.functionCode != 0x6C)) {
    return "unknown function code";
  }
  return {};
}

Bytes LongReplyFrame(uint8_t destination, uint8_t source, uint8_t functionCode, const Bytes& data) {
  // The length byte counts destination, source and function code plus the data: at most 252 data bytes.
  const size_t n = data.size() > 252 ? 252 : data.size();
  // Ten data bytes give le = 13 and a 19-byte frame.
  const uint8_t le = static_cast<uint8_t>(n + 3);
  // Sized once and filled in place: header, data, checksum, end byte.
  Bytes frame(7 + n + 2);
  const uint8_t header[] = {0x68, le, le, 0x68, destination, source, functionCode};
  std::copy(std::begin(header), std::end(header), frame.begin());
  std::copy_n(data.begin(), n, frame.begin() + 7);
  frame[7 + n] = Sum(frame.data() + 4, le);
  frame[8 + n] = 0x16;
  return frame;
}

Bytes ShortReplyFrame(uint8_t destination, uint8_t source, uint8_t functionCode) {
  Bytes frame{0x10, destination, source, functionCode, 0, 0x16};
  frame[4] = Sum(frame.data() + 1, 3);
  return frame;
}

Bytes AckFrame() {
  return Bytes{0xE5};
}

Bytes ReplyDatagram(uint8_t sequenceLow, uint8_t sequenceHigh, const Bytes& frame) {
  // Six header bytes, the frame, and a pad byte that keeps the datagram's length even.
  Bytes datagram(6 + frame.size() + frame.size() % 2);
  datagram[0] = sequenceLow;
  datagram[1] = sequenceHigh;
  datagram[2] = 2;
  // The length field counts the frame without the pad byte.
  PutU16BE(datagram.data() + 4, static_cast<uint16_t>(frame.size()));
  std::copy(frame.begin(), frame.end(), datagram.begin() + 6);
  return datagram;
}

}  // namespace plcsim
