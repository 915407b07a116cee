#pragma once
// How a job reaches its controller: the kind of channel and what that kind needs besides the
// controller's address and port. UDP, the default, needs nothing more.
#include <cstdint>
#include <string>

#include "protocol/ChannelKinds.h"

namespace corvane {

class TSynPlcCom;

struct ChannelSettings {
  ChannelName name = ChannelName::Udp;
  std::string com = "COM1";    // SERIAL: COM1 to COM6, or the path of a terminal device
  std::string baud = "19200";  // SERIAL
  std::string station = "0";   // SERIAL, USB: the controller's station
  std::string routeServer;     // ROUTE: HOST:PORT of the routing service
  std::string routeUser;       // ROUTE: the routing service's user
  std::string routePlc;        // ROUTE: the controller's name at the routing service
  std::string routePassword;   // ROUTE: never printed, logged or stored
  bool operator==(const ChannelSettings&) const = default;

  bool Addressed() const { return ChannelKindOf(name).addressed; }
};

// How the settings are named where they were given (the console's options, a job file's keys).
struct ChannelSettingNames {
  const char* com = "/COM";
  const char* baud = "/BAUD";
  const char* station = "/STATION";
  const char* routeServer = "/ROUTE";
  const char* routeUser = "/ROUTEUSER";
  const char* routePlc = "/ROUTEPLC";
  const char* routeKind = "/CHANNEL ROUTE";
};

// What keeps the settings from opening a channel (a missing routing server, a baud rate the line
// cannot take, ...), in one line that quotes no password; empty when nothing does.
std::string ChannelSettingsProblem(const ChannelSettings& settings, const ChannelSettingNames& names = {});

// Where the settings lead, for the log and the device's label: the address on the kinds reached at
// one, the line's device, "USB converter", the controller's name for a tunnel.
std::string ChannelPlace(const ChannelSettings& settings, const std::string& address);

// Opens the channel the settings describe, or keeps the open one when it leads there already;
// `address` and `port` are read only by the kinds reached at an address. Results as OpenChannel's.
int OpenChannelAs(TSynPlcCom& com, const ChannelSettings& settings, const std::string& address, uint16_t port,
                  int timeoutMs, uint16_t retries);

}  // namespace corvane
