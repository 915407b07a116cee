// The probe's way to the controller: UDP as the application goes, or TCP, a serial line, a USB
// converter or the routing tunnel, so a technician can check a line before a job.
#include <cstdlib>
#include <string>

#include "ProbeContext.h"
#include "protocol/D2xxLibrary.h"

namespace corvane::probe {
namespace {

// Splits at the last colon, so the host may itself contain colons. "relay:7000" gives host "relay"
// and port 7000. "relay:" is rejected, because strtol parses nothing and leaves 0; so are a
// missing colon, an empty host, text after the number, and ports outside 1 to 65535.
bool SplitServer(const std::string& text, std::string& host, uint16_t& port) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  char* end = nullptr;
  const long value = std::strtol(text.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || value <= 0 || value > 65535) return false;
  host = text.substr(0, colon);
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

// Returns OpenChannel's result, which is 0 on success; returns 1 when the route text is malformed.
int OpenProbeChannel(const ProbeOptions& options, TSynZebLinkL3& com, std::string& what) {
  ConnectParams params;
  params.timeoutMs = options.timeoutMs;
  params.retries = 3;
  switch (options.channel) {
    case ProbeChannel::Udp:
    case ProbeChannel::Tcp:
      params.address = options.address;
      params.station.emplace("0");
      params.port = options.port;
      // These are the IP protocol numbers: 6 for TCP, 17 for UDP.
      params.protocol = options.channel == ProbeChannel::Tcp ? 6 : 17;
      what = options.address + ":" + std::to_string(options.port) +
             (options.channel == ProbeChannel::Tcp ? " over TCP" : "");
      return com.OpenChannel("E", params);
    case ProbeChannel::Serial:
      // The device takes the place of COM1.
      com.SerialDevices[0] = options.device;
      // The serial line passes its baud rate in the address field.
      params.address = options.baud;
      params.station = options.station;
      what = options.device;
      return com.OpenChannel("COM1", params);
    case ProbeChannel::Usb:
      if (!options.d2xxLibrary.empty()) d2xx::SetLibraryPath(options.d2xxLibrary);
      params.station = options.station;
      what = "the USB converter";
      return com.OpenChannel("U", params);
    case ProbeChannel::Route: {
      TunnelParams tunnel;
      what = options.routePlc + " through " + options.routeServer;
      if (!SplitServer(options.routeServer, tunnel.host, tunnel.port)) {
        com.LastErrorText = "the routing server is not HOST:PORT";
        // Fails without calling OpenChannel; the text is there for ReportFailure to print.
        return 1;
      }
      // An unset or unnamed variable gives an empty password rather than a failure.
      const char* password = options.routePasswordVariable.empty()
                                 ? nullptr
                                 : std::getenv(options.routePasswordVariable.c_str());
      tunnel.timeoutMs = options.timeoutMs;
      tunnel.userName = options.routeUser;
      tunnel.password = password != nullptr ? password : "";
      tunnel.plcName = options.routePlc;
      tunnel.applicationId = options.applicationId;
      tunnel.serviceId = options.serviceId;
      tunnel.scrambled = options.scrambled ? 1 : 0;
      return com.OpenChannel("R", tunnel);
    }
  }
  return 1;
}

}  // namespace corvane::probe
