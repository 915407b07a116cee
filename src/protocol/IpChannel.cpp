// Kind E: one request frame per datagram, sequence numbers, time-out and repetition. Over UDP each
// datagram travels alone; over TCP (TcpChannel.cpp) the same layout travels on the stream.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "protocol/Datagram.h"
#include "protocol/ErrorCodes.h"
#include "protocol/SynPlcCom.h"

namespace corvane {

void TSynPlcCom::SocketFailure(const char* prefix, int error) {
  // The core never prints: the text stays in LastErrorText for the caller's log.
  LastErrorText = std::string(prefix) + std::strerror(error);
  LastError = err::IpOpenFailed;
}

bool TSynPlcCom::OpenUdpSocket() {
  // A reopen for another controller replaces the old socket instead of leaking it.
  CloseSocket();
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (socket_ < 0) {
    SocketFailure("socket failed:\n\n", errno);
    return false;
  }
  const int flags = fcntl(socket_, F_GETFL, 0);
  if (flags < 0 || fcntl(socket_, F_SETFL, flags | O_NONBLOCK) < 0) {
    SocketFailure("ioctlsocket failed:\n\n", errno);
    return false;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(LocalPort);
  if (::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    SocketFailure("socket bind failed:\n\n", errno);
    return false;
  }
  return ConnectSocket();
}

bool TSynPlcCom::ConnectSocket() {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(RemotePort);
  const std::string target = NormalizeAddress(TargetAddress);
  if (inet_pton(AF_INET, target.c_str(), &peer.sin_addr) != 1) {
    SocketFailure("connect failed:\n\n", EINVAL);
    return false;
  }
  if (::connect(socket_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    SocketFailure("connect failed:\n\n", errno);
    return false;
  }
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    SocketFailure("connect failed:\n\n", errno);
    return false;
  }
  LocalPort = ntohs(local.sin_port);
  return true;
}

void TSynPlcCom::CloseSocket() {
  if (socket_ < 0) return;
  ::shutdown(socket_, SHUT_RDWR);
  ::close(socket_);
  socket_ = -1;
}

bool TSynPlcCom::SendDatagram(std::size_t length) {
  const uint8_t* p = outgoing_;
  while (length > 0) {
    const ssize_t sent = ::send(socket_, p, length, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    // A datagram goes whole or not at all; a stream may take a request in parts.
    if (IpProtocol != 6 && static_cast<std::size_t>(sent) != length) return false;
    p += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool TSynPlcCom::IpExchange() {
  // Whatever is still waiting belongs to an earlier exchange. On a stream that is every byte of a
  // late reply, or the next reply would be read from its middle.
  while (::recv(socket_, incoming_, sizeof incoming_, MSG_DONTWAIT) > 0 && IpProtocol == 6) {
  }

  ++SequenceNumber;
  const std::size_t frameLength = BuildFrame(service_, requestArea_, requestLength_, outgoing_ + kDatagramHeader);
  if (frameLength == 0) {
    LastError = err::IpSendFailed;
    return false;
  }
  std::size_t datagramLength = FinishRequestDatagram(outgoing_, SequenceNumber, frameLength);
  // The stream needs no byte to even the length.
  if (IpProtocol == 6) datagramLength = kDatagramHeader + frameLength;
  if (!SendDatagram(datagramLength)) {
    LastError = err::IpSendFailed;
    return false;
  }
  if (PlcAddress == kBroadcastStation) {
    replyLength_ = 0;
    return true;
  }

  for (;;) {
    if (IpProtocol == 6) {
      std::size_t length = 0;
      if (!ReceiveStreamDatagram(length)) {
        LastError = err::IpReplyFailed;
        return false;
      }
      int verdict = kReplyInvalid;
      if (CheckReplyDatagram(incoming_, length, SequenceNumber, OwnAddress, PlcAddress, verdict) !=
          DatagramCheck::Accepted) {
        LastError = err::IpReplyFailed;
        return false;
      }
      return TakeVerdict(verdict);
    }
    pollfd waiter{socket_, POLLIN, 0};
    const int ready = ::poll(&waiter, 1, TimeoutMs < 0 ? -1 : TimeoutMs);
    if (ready <= 0) {
      if (ready < 0 && errno == EINTR) continue;
      LastError = err::IpReplyFailed;
      return false;
    }
    const ssize_t received = ::recv(socket_, incoming_, sizeof incoming_, 0);
    if (received < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      LastError = err::IpReplyFailed;
      return false;
    }
    int verdict = kReplyInvalid;
    const DatagramCheck check = CheckReplyDatagram(incoming_, static_cast<std::size_t>(received), SequenceNumber,
                                                   OwnAddress, PlcAddress, verdict);
    if (check == DatagramCheck::KeepWaiting) continue;
    if (check == DatagramCheck::WrongExchange) {
      LastError = err::IpReplyFailed;
      return false;
    }
    return TakeVerdict(verdict);
  }
}

bool TSynPlcCom::TakeVerdict(int verdict) {
  if (verdict >= 0) {
    std::memcpy(replyArea_, incoming_ + kDatagramHeader + 7, static_cast<std::size_t>(verdict));
    replyLength_ = verdict;
    return true;
  }
  LastError = verdict == kReplyAccessRefused   ? err::AccessRefused
              : verdict == kReplyRefusedCode3 ? err::RefusedCode3
                                               : err::IpReplyFailed;
  return false;
}

bool TSynPlcCom::IpExchangeWithRepetition() {
  LastExchangeRepeated = false;
  for (int attempt = 0; attempt <= Retries; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(RetryPauseMs));
    if (IpExchange()) {
      LastExchangeRepeated = attempt > 0;
      return true;
    }
    if (LastError == err::AccessRefused) return false;
  }
  return false;
}

}  // namespace corvane
