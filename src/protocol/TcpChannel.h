#pragma once
// Kind E over TCP (protocol 6): the datagram layout without the byte that evens its length, on one
// stream socket with keep-alive, no delay and don't-fragment, neither bound nor made non-blocking.
#include "protocol/IpChannel.h"

namespace corvane {

class TcpChannel final : public IpChannel {
 public:
  bool Open(const std::string& target, uint16_t remotePort, uint16_t& localPort,
            ChannelFailure& failure) override;

  void DiscardWaiting() override;
  bool Send(std::span<const uint8_t> request, ChannelFailure& failure) override;
  // One reply datagram from the stream, however it is cut up, within one limit for all its pieces.
  bool Receive(int32_t waitMs, std::span<const uint8_t>& received, ChannelFailure& failure) override;

 private:
  bool ReceiveDatagram(int32_t waitMs, std::size_t& length);
};

}  // namespace corvane
