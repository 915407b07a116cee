/*
 * Holds the connected IPv4 socket that the UDP and TCP channels share. Each failure during
 * connection is turned into code 3008 plus a text. Connect reports the local port the system
 * chose, and CloseSocket is the one place where the socket is released.
 */
#include "protocol/IpChannel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "protocol/ChannelKinds.h"
#include "protocol/ErrorCodes.h"

namespace corvane {

IpChannel::~IpChannel() {
  CloseSocket();
}

Carriage IpChannel::Traits() const {
  // TCP's: UDP's own differs in the byte that evens a datagram's length.
  return ChannelKindOf(ChannelName::Tcp).carriage;
}

void IpChannel::Close(ChannelFailure&) {
  CloseSocket();
}

bool IpChannel::Fail(ChannelFailure& failure, const char* prefix, int error) {
  // The core never prints: the text goes to LastErrorText for the caller's log.
  failure.code = err::IpOpenFailed;
  failure.text = std::string(prefix) + std::strerror(error);
  return false;
}

// Connect expects socket_ to have been created already by the derived Open.
bool IpChannel::Connect(const std::string& target, uint16_t remotePort, uint16_t& localPort,
                        ChannelFailure& failure) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(remotePort);
  if (inet_pton(AF_INET, target.c_str(), &peer.sin_addr) != 1)
    return Fail(failure, "connect failed:\n\n", EINVAL);
  if (::connect(socket_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0)
    return Fail(failure, "connect failed:\n\n", errno);
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
    return Fail(failure, "connect failed:\n\n", errno);
  // getsockname reads back the local port after connecting, which is how a system-chosen port (0)
  // becomes known.
  localPort = ntohs(local.sin_port);
  return true;
}

// Setting socket_ to -1 makes repeated calls harmless, so Close and the destructor can both reach
// this.
void IpChannel::CloseSocket() {
  if (socket_ < 0) return;
  ::shutdown(socket_, SHUT_RDWR);
  ::close(socket_);
  socket_ = -1;
}

}  // namespace corvane
