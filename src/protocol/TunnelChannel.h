#pragma once
// Kind R: the datagrams travel through the routing service's tunnel (Kelo::TKeloRoute), one DATA.BIN
// exchange per request, without the byte that evens the length. The reply comes back with the
// request, so it is held for the one receive that follows.
#include <memory>

#include "protocol/Channel.h"
#include "protocol/Datagram.h"

namespace corvane {

struct TunnelParams;
namespace Kelo {
class TKeloRoute;
}

class TunnelChannel final : public Channel {
 public:
  TunnelChannel();
  ~TunnelChannel() override;
  TunnelChannel(const TunnelChannel&) = delete;
  TunnelChannel& operator=(const TunnelChannel&) = delete;

  // Logs in to the routing service and selects the controller; false with the client's joined texts.
  bool Open(const TunnelParams& params, ChannelFailure& failure);

  Carriage Traits() const override;
  bool Send(std::span<const uint8_t> request, ChannelFailure& failure) override;
  bool Receive(int32_t waitMs, std::span<const uint8_t>& received, ChannelFailure& failure) override;
  // Logs out; a failure leaves its texts.
  void Close(ChannelFailure& failure) override;

  Kelo::TKeloRoute* Client() const { return client_.get(); }

 private:
  std::unique_ptr<Kelo::TKeloRoute> client_;
  uint8_t incoming_[kMaxDatagram] = {};
  std::size_t length_ = 0;
  bool replyHeld_ = false;
};

}  // namespace corvane
