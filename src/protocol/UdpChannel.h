#pragma once
// Kind E over UDP: one request per datagram, one reply per datagram, a non-blocking socket bound to
// the local port asked for.
#include "protocol/IpChannel.h"

namespace corvane {

class UdpChannel final : public IpChannel {
 public:
  bool Open(const std::string& target, uint16_t remotePort, uint16_t& localPort,
            ChannelFailure& failure) override;

  Carriage Traits() const override;
  void DiscardWaiting() override;
  bool Send(std::span<const uint8_t> request, ChannelFailure& failure) override;
  bool Receive(int32_t waitMs, std::span<const uint8_t>& received, ChannelFailure& failure) override;
};

}  // namespace corvane
