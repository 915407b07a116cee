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
  if (length % 2 != 0) datagram[length++] = 0;
  return length;
}

DatagramCheck CheckReplyDatagram(const uint8_t* datagram, std::size_t length, uint16_t sequence, uint8_t own,
                                 uint8_t plc, int& verdict) {
  verdict = kReplyInvalid;
  if (length < kDatagramHeader) return DatagramCheck::KeepWaiting;
  if (wire::Le16(datagram) != sequence || datagram[2] != 2) return DatagramCheck::WrongExchange;
  const std::size_t frameLength = wire::Be16(datagram + 4);
  if (length < kDatagramHeader + frameLength) return DatagramCheck::KeepWaiting;
  verdict = ParseReply(datagram + kDatagramHeader, frameLength, own, plc);
  return DatagramCheck::Accepted;
}

}  // namespace corvane
