#pragma once
// Kind C: bare frames on a serial line, 8 data bits, one stop bit, no flow control. An exchange
// tries once and reads the reply in passes until the count of waiting bytes holds still.
#include <cstdint>
#include <string>

#include "protocol/BlockSerial.h"
#include "protocol/Channel.h"

namespace corvane {

// The line a serial carrier is opened on.
struct SerialLine {
  uint8_t comPort = 0;  // 1 to 6
  std::string device;   // the terminal device COM<comPort> stands for
  uint32_t baudRate = 0;
  bool evenParity = true;
  bool operator==(const SerialLine&) const = default;
};

class SerialChannel final : public Channel {
 public:
  // Opens the line's device with RTS following sending; false with the device's reason in
  // failure.text.
  bool Open(const SerialLine& line, ChannelFailure& failure);
  const SerialLine& Line() const { return line_; }

  Carriage Traits() const override;
  bool Send(std::span<const uint8_t> request, ChannelFailure& failure) override;
  bool Receive(int32_t waitMs, std::span<const uint8_t>& received, ChannelFailure& failure) override;
  bool MoreComing() override;
  void Close(ChannelFailure& failure) override;

  TBlockSerial& Port() { return port_; }

 private:
  SerialLine line_;
  TBlockSerial port_;
  uint8_t receive_[262] = {};
  // The passes of the reply being read; a refused frame that gets more bytes continues them.
  bool receiving_ = false;
  int pass_ = 0;
  int previous_ = 0;
  std::size_t have_ = 0;
};

}  // namespace corvane
