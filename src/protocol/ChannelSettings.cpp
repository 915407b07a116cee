/*
 * Checks a job's channel settings, names where they lead, and opens the channel through one opener
 * per kind. Each opener turns the settings into the ConnectParams or TunnelParams that
 * TSynPlcCom::OpenChannel reads, with the kind text it expects: "E", "COMn", "U" or "R". kOpeners
 * is indexed by ChannelName's value, so its order must follow the enum and kChannelKinds.
 * ChannelSettingsProblem is meant to run first: the openers themselves check less, and OpenChannel
 * reports failures only as number codes.
 */
#include "protocol/ChannelSettings.h"

#include <cstdlib>

#include "protocol/SynPlcCom.h"

namespace corvane {
namespace {

// The text is split at its last colon, so "relay.local:4000" gives host "relay.local" and port
// 4000. A leading colon, an empty or non-numeric tail, and ports 0 or above 65535 are all refused.
bool SplitServer(const std::string& text, std::string& host, uint16_t& port) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  char* end = nullptr;
  const long value = std::strtol(text.c_str() + colon + 1, &end, 10);
  if (colon + 1 == text.size() || *end != '\0' || value <= 0 || value > 65535) return false;
  host = text.substr(0, colon);
  port = static_cast<uint16_t>(value);
  return true;
}

// The whole text must be a decimal in [low, high]. The end check refuses "12a", and empty text is
// refused before strtol.
bool WholeNumber(const std::string& text, long low, long high) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  return *end == '\0' && value >= low && value <= high;
}

// COM1 to COM6 (any letter case) name the port; a path names the device itself.
int ComNumber(const std::string& com) {
  // Only four-character names match, so "COM7" and "COM10" give 0 and are left to the caller's
  // path test.
  if (com.size() == 4 && (com[0] == 'C' || com[0] == 'c') && (com[1] == 'O' || com[1] == 'o') &&
      (com[2] == 'M' || com[2] == 'm') && com[3] >= '1' && com[3] <= '6')
    return com[3] - '0';
  return 0;
}

bool BaudKnown(const std::string& baud) {
  // Only an exact match counts, so "09600" or "9600 " is refused.
  for (const char* known : {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"})
    if (baud == known) return true;
  return false;
}

// A station the line kinds can address: 0 to 120 and 128 to 250 (121 to 127 are the PC's side).
bool StationValid(const std::string& station, bool serial) {
  // A serial station may go up to 250 and a USB station up to 255. WholeNumber has already checked
  // the text, so the second strtol needs no end check.
  if (!WholeNumber(station, 0, serial ? 250 : 255)) return false;
  const long value = std::strtol(station.c_str(), nullptr, 10);
  return !serial || value < 121 || value > 127;
}

using Opener = int (*)(TSynPlcCom&, const ChannelSettings&, const std::string&, uint16_t, int, uint16_t);

int OpenIp(TSynPlcCom& com, const ChannelSettings& settings, const std::string& address, uint16_t port,
           int timeoutMs, uint16_t retries) {
  ConnectParams params;
  params.address = address;
  // The station is "0". OpenIpChannel only checks that a station is given and then sets PlcAddress
  // to 0 itself.
  params.station.emplace(1, '0');
  params.port = port;
  params.timeoutMs = timeoutMs;
  params.retries = retries;
  // 6 and 17 are the IP protocol numbers of TCP and UDP. OpenIpChannel builds a TcpChannel only
  // for 6.
  params.protocol = settings.name == ChannelName::Tcp ? 6 : 17;
  params.localPort = 0;
  return com.OpenChannel("E", params);
}

int OpenSerial(TSynPlcCom& com, const ChannelSettings& settings, const std::string&, uint16_t, int timeoutMs,
               uint16_t retries) {
  ConnectParams params;
  params.address = settings.baud;
  params.station = settings.station;
  params.timeoutMs = timeoutMs;
  params.retries = retries;
  const int number = ComNumber(settings.com);
  // For example, "com3" is passed on as "COM3", and PortNumber then reads 3 from the text after
  // its first three characters.
  if (number != 0) return com.OpenChannel("COM" + std::to_string(number), params);
  // A device's path takes the place of COM1.
  com.SerialDevices[0] = settings.com;
  return com.OpenChannel("COM1", params);
}

int OpenUsb(TSynPlcCom& com, const ChannelSettings& settings, const std::string&, uint16_t, int timeoutMs,
            uint16_t retries) {
  ConnectParams params;
  params.station = settings.station;
  params.timeoutMs = timeoutMs;
  params.retries = retries;
  return com.OpenChannel("U", params);
}

int OpenRoute(TSynPlcCom& com, const ChannelSettings& settings, const std::string&, uint16_t, int timeoutMs,
              uint16_t) {
  TunnelParams tunnel;
  // A malformed server closes whatever channel was open before the error text is set, so a failed
  // open never leaves an old tunnel in use.
  if (!SplitServer(settings.routeServer, tunnel.host, tunnel.port)) {
    com.CloseChannel();
    com.LastErrorText = "the routing server is not HOST:PORT";
    return 1;
  }
  tunnel.timeoutMs = timeoutMs;
  tunnel.userName = settings.routeUser;
  tunnel.password = settings.routePassword;
  tunnel.plcName = settings.routePlc;
  tunnel.applicationId = "CORVANE";
  tunnel.serviceId = "ZEBLINK";
  return com.OpenChannel("R", tunnel);
}

// Each kind's opening, in the order of ChannelName.
constexpr Opener kOpeners[] = {OpenIp, OpenIp, OpenSerial, OpenUsb, OpenRoute};
// Only the count is checked; the order has to be kept by hand.
static_assert(std::size(kOpeners) == std::size(kChannelKinds), "one opening per kind");

}  // namespace

std::string ChannelSettingsProblem(const ChannelSettings& settings, const ChannelSettingNames& names) {
  // The names are copied into std::string so the messages below can be built with +.
  const std::string com = names.com, baud = names.baud, station = names.station, route = names.routeServer,
                    user = names.routeUser, plc = names.routePlc, kind = names.routeKind;
  switch (settings.name) {
    case ChannelName::Udp:
    case ChannelName::Tcp:
      return {};
    case ChannelName::Serial:
      // A path is accepted only when it starts with '/'. "ttyS0" or "COM9" gets this message.
      if (settings.com.empty() || (ComNumber(settings.com) == 0 && settings.com[0] != '/'))
        return com + " takes COM1 to COM6 or the path of a serial device";
      if (!BaudKnown(settings.baud))
        return baud + " takes 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200";
      if (!StationValid(settings.station, true))
        return station + " takes a station from 0 to 120 or 128 to 250";
      return {};
    case ChannelName::Usb:
      if (!StationValid(settings.station, false)) return station + " takes a station from 0 to 255";
      return {};
    case ChannelName::Route: {
      std::string host;
      uint16_t port = 0;
      if (!SplitServer(settings.routeServer, host, port))
        return kind + " needs " + route + " HOST:PORT, the routing service";
      if (settings.routeUser.empty()) return kind + " needs " + user + ", the routing service's user";
      if (settings.routePlc.empty())
        return kind + " needs " + plc + ", the controller's name at the routing service";
      return {};
    }
  }
  // Reached only for a ChannelName value outside the enum's five.
  return {};
}

std::string ChannelPlace(const ChannelSettings& settings, const std::string& address) {
  switch (settings.name) {
    case ChannelName::Udp:
    case ChannelName::Tcp:
      return address;
    case ChannelName::Serial:
      return settings.com;
    case ChannelName::Usb:
      return "USB converter";
    case ChannelName::Route:
      return settings.routePlc;
  }
  return address;
}

int OpenChannelAs(TSynPlcCom& com, const ChannelSettings& settings, const std::string& address, uint16_t port,
                  int timeoutMs, uint16_t retries) {
  // UDP and TCP share OpenIp, which picks the protocol from settings.name. A value outside the
  // enum would index past the table.
  return kOpeners[static_cast<std::size_t>(settings.name)](com, settings, address, port, timeoutMs, retries);
}

}  // namespace corvane
