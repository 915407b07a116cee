#include "protocol/SynPlcCom.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "protocol/BlockSerial.h"
#include "protocol/ErrorCodes.h"
#include "route/KeloRoute.h"

namespace corvane {

std::array<std::string, 6> DefaultSerialDevices() {
  return {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3", "/dev/ttyS4", "/dev/ttyS5"};
}

TSynPlcCom::TSynPlcCom() = default;

TSynPlcCom::~TSynPlcCom() { CloseChannel(); }

int TSynPlcCom::OpenChannel(std::string_view kind, const ConnectParams& params) {
  const char letter = kind.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(kind[0])));
  switch (letter) {
    case 'E':
      return OpenIpChannel(params);
    case 'C':
      return OpenSerialChannel(kind, params);
    case 'U':
      return OpenUsbChannel(params);
    case 'R':
      // The tunnel needs the routing server and its login, which these parameters do not carry.
      CloseChannel();
      LastErrorText = "channel kind R needs tunnel parameters";
      return 1;
    default:
      // The caller asked for another channel, so the current one is not left open behind a failure.
      CloseChannel();
      return 1;
  }
}

int TSynPlcCom::OpenChannel(std::string_view kind, const TunnelParams& params) {
  if (kind.empty() || std::toupper(static_cast<unsigned char>(kind[0])) != 'R') {
    CloseChannel();
    LastErrorText = "tunnel parameters belong to channel kind R";
    return 1;
  }
  return OpenTunnelChannel(params);
}

int TSynPlcCom::OpenIpChannel(const ConnectParams& params) {
  TimeoutMs = params.timeoutMs;
  Retries = params.retries;
  IpProtocol = params.protocol;
  if (!params.station) {
    Connected = 0;
    return 5;
  }
  if (!params.address || params.address->empty()) {
    Connected = 0;
    return 4;
  }
  if (Connected == 1 && ChannelKind == 'E' && *params.address == TargetAddress && params.port == RemotePort)
    return 0;

  std::string local;
  if (!LocalHostAddress(local)) {
    LastError = err::IpOpenFailed;
    Connected = 0;
    return 6;
  }
  // Another kind's port, device or tunnel is let go before the socket takes over.
  if (ChannelKind != 'E') CloseChannel();
  ChannelKind = 'E';
  OwnAddress = 125;
  PlcAddress = 0;
  RemotePort = kDefaultPlcPort;
  std::memset(LocalAddress, 0, sizeof LocalAddress);
  std::memset(TargetAddress, 0, sizeof TargetAddress);
  std::snprintf(LocalAddress, sizeof LocalAddress, "%s", local.c_str());
  std::snprintf(TargetAddress, sizeof TargetAddress, "%s", params.address->c_str());
  if (params.port > 0) RemotePort = params.port;
  LocalPort = params.localPort;

  if (!(IpProtocol == 6 ? OpenTcpSocket() : OpenUdpSocket())) {
    CloseChannel();
    return 1;
  }
  requestLength_ = 0;
  service_ = 255;
  for (int round = 0; round < 3; ++round) {
    if (IpExchangeWithRepetition()) {
      Connected = 1;
      return 0;
    }
  }
  CloseChannel();
  return 1;
}

void TSynPlcCom::CloseChannel() {
  CloseSocket();
  CloseSerialPort();
  CloseUsb();
  CloseTunnel();
  ChannelKind = 'O';
  Connected = 0;
}

bool TSynPlcCom::Transact(int service, const uint8_t* request, uint32_t requestLength, uint8_t* reply,
                          int32_t& replyLength) {
  std::lock_guard<std::mutex> guard(lock_);
  replyLength = 0;
  LastExchangeRepeated = false;
  if (requestLength > kMaxRequestData || service < 0 || service > 255) {
    // Refused before anything is sent: the request area holds 250 bytes.
    LastError = err::IpSendFailed;
    return false;
  }
  if (requestLength > 0) std::memcpy(requestArea_, request, requestLength);
  requestLength_ = requestLength;
  service_ = service;
  replyLength_ = static_cast<int32_t>(kMaxReplyData);

  bool ok = false;
  switch (ChannelKind) {
    case 'E':
      ok = IpExchangeWithRepetition();
      break;
    // The serial, USB and tunnel exchanges try once: their carriers have no repetition of their own.
    case 'C':
      ok = SerialExchange();
      break;
    case 'U':
      ok = UsbExchange();
      break;
    case 'R':
      ok = TunnelExchange();
      break;
    default:
      LastError = err::ChannelNotOpen;
      break;
  }
  if (ok) {
    if (replyLength_ > 0) std::memcpy(reply, replyArea_, static_cast<std::size_t>(replyLength_));
    replyLength = replyLength_;
  } else {
    replyLength_ = 0;
  }
  requestLength_ = 0;
  return ok;
}

std::size_t TSynPlcCom::BuildFrame(int service, const uint8_t* data, std::size_t n, uint8_t* out) const {
  return corvane::BuildFrame(service, data, n, PlcAddress, OwnAddress, out);
}

bool TSynPlcCom::LocalHostAddress(std::string& text) {
  char host[65] = {};
  if (gethostname(host, 64) != 0) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const auto* b = reinterpret_cast<const uint8_t*>(&in->sin_addr.s_addr);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  freeaddrinfo(found);
  text = buffer;
  return true;
}

std::string TSynPlcCom::NormalizeAddress(std::string_view text) {
  // Four decimal numbers separated by dots are rewritten, which drops leading zeros.
  int parts[4];
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::string(text);
      ++pos;
    }
    const std::size_t start = pos;
    long value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && pos - start < 9)
      value = value * 10 + (text[pos++] - '0');
    if (pos == start) return std::string(text);
    parts[i] = static_cast<int>(value);
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
  return buffer;
}

}  // namespace corvane
