/*
 * Wraps request frames in the six-byte IP datagram header and checks reply headers against the
 * exchange's sequence. CheckReplyDatagram passes only an accepted frame on to ParseReply.
 */
#include "protocol/Datagram.h"

#include "protocol/ByteOrder.h"
#include "protocol/Frame.h"

namespace corvane {

std::size_t FinishRequestDatagram(uint8_t* datagram, uint16_t sequence, std::size_t frameLength) {
  wire::PutLe16(datagram, sequence);
  datagram[2] = 2;
  datagram[3] = 0;
  wire::PutBe16(datagram + 4, static_cast<uint16_t>(frameLength));
  std::size_t length = kDatagramHeader + frameLength;
  // For example, an 11-byte frame gives 17 bytes, padded to 18. The buffer therefore needs one
  // spare byte after an odd-length frame.
  if (length % 2 != 0) datagram[length++] = 0;
  return length;
}

DatagramCheck CheckReplyHeader(const uint8_t* datagram, std::size_t length, uint16_t sequence,
                               std::span<const uint8_t>& frame) {
  if (length < kDatagramHeader) return DatagramCheck::KeepWaiting;
  // The sequence and kind are checked before the length, so a truncated datagram from another
  // exchange is rejected at once.
  if (wire::Le16(datagram) != sequence || datagram[2] != 2) return DatagramCheck::WrongExchange;
  const std::size_t frameLength = wire::Be16(datagram + 4);
  // Padding or anything else beyond the announced frame length is ignored.
  if (length < kDatagramHeader + frameLength) return DatagramCheck::KeepWaiting;
  frame = std::span<const uint8_t>(datagram + kDatagramHeader, frameLength);
  return DatagramCheck::Accepted;
}

DatagramCheck CheckReplyDatagram(const uint8_t* datagram, std::size_t length, uint16_t sequence, uint8_t own,
                                 uint8_t plc, int& verdict) {
  verdict = kReplyInvalid;
  std::span<const uint8_t> frame;
  const DatagramCheck check = CheckReplyHeader(datagram, length, sequence, frame);
  if (check == DatagramCheck::Accepted) verdict = ParseReply(frame.data(), frame.size(), own, plc);
  return check;
}

}  // namespace corvane
