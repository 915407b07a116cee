#pragma once
// Every kind of channel in one table: the word a user gives for it, the letter OpenChannel takes,
// whether it reaches a controller at an IPv4 address, and its carriage (frame, codes and policy).
// A carrier reports its kind's carriage; a new kind is a row here, a carrier and its opening.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/Channel.h"
#include "protocol/ErrorCodes.h"

namespace corvane {

enum class ChannelName : uint8_t { Udp, Tcp, Serial, Usb, Route };

struct ChannelKindRow {
  ChannelName name;
  const char* word;  // "UDP", "TCP", "SERIAL", "USB", "ROUTE"
  char letter;       // OpenChannel's kind
  // Reached at an IPv4 address and port: the address search finds it, and the address names it.
  bool addressed;
  Carriage carriage;
};

inline constexpr ChannelKindRow kChannelKinds[] = {
    {ChannelName::Udp, "UDP", 'E', true,
     Carriage{.datagrams = true,
              .evenLength = true,
              .sendFailed = err::IpSendFailed,
              .invalidReply = err::IpReplyFailed,
              .probeRounds = 3,
              .repeats = true,
              .identifiesByPeer = true,
              .sideConnections = true}},
    {ChannelName::Tcp, "TCP", 'E', true,
     Carriage{.datagrams = true,
              .evenLength = false,
              .sendFailed = err::IpSendFailed,
              .invalidReply = err::IpReplyFailed,
              .probeRounds = 3,
              .repeats = true,
              .identifiesByPeer = true,
              .sideConnections = true}},
    {ChannelName::Serial, "SERIAL", 'C', false,
     Carriage{.datagrams = false,
              .evenLength = false,
              .sendFailed = err::SerialSendFailed,
              .invalidReply = err::SerialInvalidReply,
              .probeRounds = 0,
              .repeats = false,
              .identifiesByPeer = false,
              .sideConnections = false}},
    // The converter's own open probes the line, so nothing more is sent when it is taken over.
    {ChannelName::Usb, "USB", 'U', false,
     Carriage{.datagrams = false,
              .evenLength = false,
              .sendFailed = err::UsbSendFailed,
              .invalidReply = err::SerialInvalidReply,
              .probeRounds = 0,
              .repeats = false,
              .identifiesByPeer = false,
              .sideConnections = false}},
    // A tunnel is one login at the routing service, selecting one controller by its name.
    {ChannelName::Route, "ROUTE", 'R', false,
     Carriage{.datagrams = true,
              .evenLength = false,
              .sendFailed = err::TunnelSendFailed,
              .invalidReply = err::TunnelReceiveFailed,
              .probeRounds = 1,
              .repeats = false,
              .identifiesByPeer = false,
              .sideConnections = false}},
};

constexpr const ChannelKindRow& ChannelKindOf(ChannelName name) {
  return kChannelKinds[static_cast<std::size_t>(name)];
}

// The kind a word names, in any letter case; none for another word.
std::optional<ChannelName> ChannelNameFromWord(std::string_view word);

// "UDP, TCP, SERIAL, USB or ROUTE"
const char* ChannelWords();

}  // namespace corvane
