// OpenChannel for each kind: the parameters checked and copied as the kind reads them, then the
// kind's carrier opened and taken over with the kind's link probe.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "protocol/ErrorCodes.h"
#include "protocol/SerialChannel.h"
#include "protocol/SynPlcCom.h"
#include "protocol/TcpChannel.h"
#include "protocol/TunnelChannel.h"
#include "protocol/UdpChannel.h"
#include "protocol/UsbChannel.h"

namespace corvane {
namespace {

// The whole text as a decimal number; false for anything else.
bool Decimal(const std::string& text, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return *end == '\0';
}

// "COM3" gives 3; a text that starts with digits gives those.
long PortNumber(std::string_view kind) {
  const std::string text(kind);
  const long leading = std::atol(text.c_str());
  if (leading != 0) return leading;
  return text.size() > 3 ? std::atol(text.c_str() + 3) : 0;
}

uint32_t BaudFromText(const std::string& text) {
  long value = 0;
  if (!Decimal(text, value) || value < 0) return 0;
  switch (value / 100) {
    case 12:
      return 1200;
    case 24:
      return 2400;
    case 48:
      return 4800;
    case 96:
      return 9600;
    case 192:
      return 19200;
    case 384:
      return 38400;
    case 576:
      return 57600;
    case 1152:
      return 115200;
    default:
      return 0;
  }
}

}  // namespace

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
  // The old socket goes before the new one binds: both may ask for the same local port.
  ReleaseChannel();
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

  std::unique_ptr<IpChannel> channel;
  if (IpProtocol == 6)
    channel = std::make_unique<TcpChannel>();
  else
    channel = std::make_unique<UdpChannel>();
  ChannelFailure failure;
  if (!channel->Open(NormalizeAddress(TargetAddress), RemotePort, LocalPort, failure)) {
    TakeFailure(failure);
    CloseChannel();
    return 1;
  }
  return AdoptChannel('E', std::move(channel));
}

int TSynPlcCom::OpenSerialChannel(std::string_view kind, const ConnectParams& params) {
  SerialLine line;
  const long port = PortNumber(kind);
  const uint32_t baud = params.address ? BaudFromText(*params.address) : 0;
  long station = 0;
  const bool stationValid = params.station && Decimal(*params.station, station) && station >= 0 &&
                            !(station >= 121 && station <= 127) && station <= 250;
  if (port >= 1 && port <= 6) {
    line.comPort = static_cast<uint8_t>(port);
    line.device = SerialDevices[line.comPort - 1];
  }
  line.baudRate = baud;
  line.evenParity = EvenParity != 0;
  // The same line to the same station is kept as it is open: a serial open sends nothing, so there
  // is nothing to ask again, and the device is not let go between one request and the next.
  const SerialLine* open = OpenSerialLine();
  if (Connected == 1 && open != nullptr && *open == line && stationValid && PlcAddress == station) {
    TimeoutMs = params.timeoutMs;
    Retries = params.retries;
    return 0;
  }
  CloseChannel();
  TimeoutMs = params.timeoutMs;
  Retries = params.retries;
  if (!params.station) return 5;
  if (!params.address) return 3;
  if (port < 1 || port > 6) return 2;
  if (baud == 0) return 3;
  // 121 to 127 are kept for the PC side and broadcast; above 250 is no station.
  if (!stationValid) return 5;
  OwnAddress = 126;
  PlcAddress = static_cast<uint8_t>(station);
  ChannelKind = 'C';

  auto channel = std::make_unique<SerialChannel>();
  ChannelFailure failure;
  if (!channel->Open(line, failure)) {
    TakeFailure(failure);
    CloseChannel();
    return 1;
  }
  return AdoptChannel('C', std::move(channel));
}

int TSynPlcCom::OpenUsbChannel(const ConnectParams& params) {
  CloseChannel();
  TimeoutMs = params.timeoutMs;
  Retries = params.retries;
  if (!params.station) return 5;
  char* end = nullptr;
  const long station = std::strtol(params.station->c_str(), &end, 10);
  if (params.station->empty() || *end != '\0' || station < 0 || station > 255) return 5;
  ChannelKind = 'U';
  OwnAddress = 124;
  PlcAddress = static_cast<uint8_t>(station);

  auto channel = std::make_unique<UsbChannel>();
  ChannelFailure failure;
  if (!channel->Open(PlcAddress, failure)) {
    TakeFailure(failure);
    channel.reset();
    CloseChannel();
    return 1;
  }
  return AdoptChannel('U', std::move(channel));
}

int TSynPlcCom::OpenTunnelChannel(const TunnelParams& params) {
  // An open tunnel to the same controller is probed again without a new login.
  const auto* open = dynamic_cast<const TunnelChannel*>(channel_.get());
  if (ChannelKind != 'R' || open == nullptr || !open->Leads(params)) {
    CloseChannel();
    auto channel = std::make_unique<TunnelChannel>();
    ChannelFailure failure;
    if (!channel->Open(params, failure)) {
      TakeFailure(failure);
      Connected = 0;
      return 1;
    }
    channel_ = std::move(channel);
  }
  ChannelKind = 'R';
  OwnAddress = 125;
  PlcAddress = 0;
  return RunLinkProbe();
}

}  // namespace corvane
