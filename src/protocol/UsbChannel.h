#pragma once
// Kind U: bare frames through an FTDI USB serial converter driven by the D2XX library. The open takes
// the first device that answers the link probe; an exchange tries once and polls the receive queue
// until its count holds still.
#include <cstdint>

#include "protocol/Channel.h"

namespace corvane {
namespace d2xx {
struct EntryPoints;
}

class UsbChannel final : public Channel {
 public:
  UsbChannel() = default;
  ~UsbChannel() override;
  UsbChannel(const UsbChannel&) = delete;
  UsbChannel& operator=(const UsbChannel&) = delete;

  // Loads the library, then configures and probes each device in turn for the controller at
  // `station`; false with 3012 and a text when none answered.
  bool Open(uint8_t station, ChannelFailure& failure);

  Carriage Traits() const override;
  bool Send(std::span<const uint8_t> request, ChannelFailure& failure) override;
  bool Receive(int32_t waitMs, std::span<const uint8_t>& received, ChannelFailure& failure) override;
  void Close(ChannelFailure& failure) override;

  // The open device, -1 when none.
  intptr_t Handle() const { return handle_; }

 private:
  bool ConfigureAndProbe(uint8_t station, ChannelFailure& failure);

  const d2xx::EntryPoints* usb_ = nullptr;  // one hold on the library while held
  intptr_t handle_ = -1;
  uint8_t receive_[262] = {};
};

}  // namespace corvane
