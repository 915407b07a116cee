/*
 * Opens, adopts and closes the connection object's channel and answers questions about the carrier
 * behind it. Both OpenChannel overloads dispatch on the kind's first letter to a per-kind opener.
 * AdoptChannel installs a ready carrier. Every path that installs a carrier ends in RunLinkProbe,
 * which keeps the channel only if the kind's probe gets an answer. ReleaseChannel is the one place
 * a carrier is closed; it also removes the object from the owner list and clears the identified
 * flag. The file also holds the frame helper and two address-text helpers.
 */
#include "protocol/SynPlcCom.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "protocol/OwnerList.h"
#include "protocol/SerialChannel.h"
#include "protocol/TunnelChannel.h"
#include "protocol/UsbChannel.h"

namespace corvane {

std::array<std::string, 6> DefaultSerialDevices() {
  return {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3", "/dev/ttyS4", "/dev/ttyS5"};
}

TSynPlcCom::TSynPlcCom() = default;

TSynPlcCom::~TSynPlcCom() {
  CloseChannel();
}

int TSynPlcCom::OpenChannel(std::string_view kind, const ConnectParams& params) {
  // Only the first character matters, and case is ignored, so "e" and "Ethernet" both open kind E.
  // An empty kind falls to the default branch.
  const char letter =
      kind.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(kind[0])));
  switch (letter) {
    case 'E':
      return OpenIpChannel(params);
    case 'C':
      // The serial opener gets the whole kind text, not just the letter.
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

int TSynPlcCom::AdoptChannel(char kind, std::unique_ptr<Channel> channel) {
  // The old carrier is released without resetting ChannelKind or Connected, since both are set
  // again right below.
  ReleaseChannel();
  channel_ = std::move(channel);
  ChannelKind = kind;
  return RunLinkProbe();
}

int TSynPlcCom::RunLinkProbe() {
  // The number of rounds comes from the carrier's kind. An empty request with service 255 is what
  // each round exchanges.
  const int rounds = OpenCarriage().probeRounds;
  requestLength_ = 0;
  service_ = 255;
  // The probe does not pass through Transact and takes no lock.
  for (int round = 0; round < rounds; ++round) {
    // Every round after the first counts as a repeated request, even though it is a new try of the
    // probe.
    if (round > 0) ++RepeatedRequests;
    if (!Exchange()) continue;
    Connected = 1;
    return 0;
  }
  // A kind with no probe rounds is taken as connected without any exchange. A kind with rounds
  // that all failed loses its channel.
  if (rounds > 0) {
    CloseChannel();
    return 1;
  }
  Connected = 1;
  return 0;
}

void TSynPlcCom::CloseChannel() {
  ReleaseChannel();
  // 'O' is the kind of an object with no channel.
  ChannelKind = 'O';
  Connected = 0;
}

void TSynPlcCom::ReleaseChannel() {
  // Left registered, this object would go on identifying for the controller it talked to, while its
  // next channel may lead to another one: a job for the first would get the second's memory map.
  owner_list::RemoveOwner(this);
  channelIdentified_.store(false);
  // The owner list and the identified flag are cleared even when there is no carrier.
  if (!channel_) return;
  ChannelFailure failure;
  channel_->Close(failure);
  // A failure while closing replaces LastError and LastErrorText, but only the parts the carrier
  // filled in.
  TakeFailure(failure);
  channel_.reset();
}

void TSynPlcCom::TakeFailure(const ChannelFailure& failure) {
  // A zero code or an absent text leaves the earlier value, so a clean close does not wipe the
  // failure that led to it.
  if (failure.code != 0) LastError = failure.code;
  if (failure.text) LastErrorText = *failure.text;
}

TBlockSerial* TSynPlcCom::SerialPort() const {
  // dynamic_cast gives null for a carrier of any other kind and for no carrier, so these accessors
  // give null (or -1) in those cases.
  auto* serial = dynamic_cast<SerialChannel*>(channel_.get());
  return serial != nullptr ? &serial->Port() : nullptr;
}

Kelo::TKeloRoute* TSynPlcCom::RouteClient() const {
  const auto* tunnel = dynamic_cast<const TunnelChannel*>(channel_.get());
  return tunnel != nullptr ? tunnel->Client() : nullptr;
}

const SerialLine* TSynPlcCom::OpenSerialLine() const {
  const auto* serial = dynamic_cast<const SerialChannel*>(channel_.get());
  return serial != nullptr ? &serial->Line() : nullptr;
}

Carriage TSynPlcCom::OpenCarriage() const {
  // With no channel, a default Carriage is returned.
  return channel_ ? channel_->Traits() : Carriage{};
}

intptr_t TSynPlcCom::UsbHandle() const {
  const auto* usb = dynamic_cast<const UsbChannel*>(channel_.get());
  return usb != nullptr ? usb->Handle() : -1;
}

std::size_t TSynPlcCom::BuildFrame(int service, const uint8_t* data, std::size_t n, uint8_t* out) const {
  // The frame is addressed with the object's current PlcAddress and OwnAddress.
  return corvane::BuildFrame(service, data, n, PlcAddress, OwnAddress, out);
}

bool TSynPlcCom::LocalHostAddress(std::string& text) {
  char host[65] = {};
  // At most 64 bytes are written into the zeroed 65-byte buffer, so the host name always stays
  // terminated.
  if (gethostname(host, 64) != 0) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  // s_addr is in network byte order, so b[0] is the first number of the dotted form.
  const auto* b = reinterpret_cast<const uint8_t*>(&in->sin_addr.s_addr);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  // Only the first IPv4 result is used; the list is freed before `text` is set.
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
      // Text that lacks a dot where one is expected is returned unchanged.
      if (pos >= text.size() || text[pos] != '.') return std::string(text);
      ++pos;
    }
    const std::size_t start = pos;
    long value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && pos - start < 9)
      value = value * 10 + (text[pos++] - '0');
    // A part without any digit returns the text unchanged.
    if (pos == start) return std::string(text);
    parts[i] = static_cast<int>(value);
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
  return buffer;
}

}  // namespace corvane
