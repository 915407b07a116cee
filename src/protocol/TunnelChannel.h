#pragma once
// Kind R: the datagrams travel through the routing service's tunnel (Kelo::TKeloRoute), one DATA.BIN
// exchange per request, without the byte that evens the length. The reply comes back with the
// request, so it is held for the one receive that follows.
#include <memory>
#include <string>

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
  // Whether the open tunnel was opened with these parameters (the password aside: the service
  // checked it at the login), and so leads to the controller they name.
  bool Leads(const TunnelParams& params) const;
  const std::string& PlcName() const { return plcName_; }

 private:
  std::unique_ptr<Kelo::TKeloRoute> client_;
  // Where the tunnel leads; the password is not kept.
  std::string host_, userName_, plcName_, applicationId_, serviceId_;
  uint16_t port_ = 0;
  uint8_t scrambled_ = 0;
  uint8_t incoming_[kMaxDatagram] = {};
  std::size_t length_ = 0;
  bool replyHeld_ = false;
};

}  // namespace corvane
