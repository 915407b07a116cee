#pragma once
// Kind E: the socket that UDP and TCP share, connected to one controller so that it exchanges with
// that peer only. Every failure to open leaves 3008 and the step's text with the system's message.
#include <cstdint>
#include <string>

#include "protocol/Channel.h"
#include "protocol/Datagram.h"

namespace corvane {

class IpChannel : public Channel {
 public:
  IpChannel() = default;
  ~IpChannel() override;
  IpChannel(const IpChannel&) = delete;
  IpChannel& operator=(const IpChannel&) = delete;

  // Creates the socket, connects it to `target` (dotted text) and `remotePort`, and reads the local
  // port back into `localPort` (which asks for one to bind where the carrier binds; 0 lets the
  // system choose).
  virtual bool Open(const std::string& target, uint16_t remotePort, uint16_t& localPort,
                    ChannelFailure& failure) = 0;

  Carriage Traits() const override;
  void Close(ChannelFailure& failure) override;

 protected:
  // `prefix` followed by the system's text for `error`, with 3008.
  static bool Fail(ChannelFailure& failure, const char* prefix, int error);
  bool Connect(const std::string& target, uint16_t remotePort, uint16_t& localPort, ChannelFailure& failure);
  void CloseSocket();

  int socket_ = -1;
  uint8_t incoming_[kMaxDatagram] = {};
};

}  // namespace corvane
