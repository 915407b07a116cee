// Kind R: the frames travel through the routing service's tunnel (Kelo::TKeloRoute), one DATA.BIN
// exchange per request, in the datagram layout of the IP channel without its padding byte.
#include <cstring>

#include "protocol/ByteOrder.h"
#include "protocol/Datagram.h"
#include "protocol/ErrorCodes.h"
#include "protocol/SynPlcCom.h"
#include "route/KeloRoute.h"
#include "route/RouteError.h"

namespace corvane {
namespace {

// The outermost message followed by each inner error's message, `separator` between them.
std::string JoinedText(const std::exception& error, const char* separator) {
  std::string text = error.what();
  if (const auto* kelo = dynamic_cast<const KeloError*>(&error)) {
    for (const KeloError* inner = kelo->Inner(); inner != nullptr; inner = inner->Inner()) {
      text += separator;
      text += inner->what();
    }
  }
  return text;
}

}  // namespace

int TSynPlcCom::OpenTunnelChannel(const TunnelParams& params) {
  if (ChannelKind != 'R') CloseChannel();
  if (!RouteClient) {
    try {
      RouteClient = std::make_unique<Kelo::TKeloRoute>(params.host, params.port, params.timeoutMs);
      RouteClient->ApplicationId = params.applicationId;
      RouteClient->ServiceId = params.serviceId;
      RouteClient->SetUserName(params.userName);
      RouteClient->SetPassword(params.password);
      RouteClient->Scrambled = params.scrambled != 0 ? 1 : 0;
      RoutePlcName = params.plcName;
      RouteClient->Relogin();
      RouteClient->SelectPlc(RoutePlcName);
    } catch (const std::exception& e) {
      // The client's texts never carry the passwords, so they can go to the log as they are.
      LastErrorText = JoinedText(e, "\n\n");
      RouteClient.reset();
      Connected = 0;
      return 1;
    }
  }
  ChannelKind = 'R';
  OwnAddress = 125;
  PlcAddress = 0;
  requestLength_ = 0;
  service_ = 255;
  if (TunnelExchange()) {
    Connected = 1;
    return 0;
  }
  CloseChannel();
  return 1;
}

bool TSynPlcCom::TunnelExchange() {
  if (!RouteClient) {
    LastError = err::ChannelNotOpen;
    return false;
  }
  ++SequenceNumber;
  const std::size_t frameLength = BuildFrame(service_, requestArea_, requestLength_, outgoing_ + kDatagramHeader);
  if (frameLength == 0) {
    LastError = err::TunnelSendFailed;
    return false;
  }
  FinishRequestDatagram(outgoing_, SequenceNumber, frameLength);
  std::size_t received = sizeof incoming_;
  try {
    RouteClient->Transfer(outgoing_, kDatagramHeader + frameLength, incoming_, received);
  } catch (const std::exception& e) {
    LastErrorText = JoinedText(e, "\n");
    // The step that failed inside the transfer tells sending from receiving; any other failure (a
    // new login, no data) leaves LastError as it was.
    const auto* kelo = dynamic_cast<const KeloError*>(&e);
    const KeloError* inner = kelo != nullptr ? kelo->Inner() : nullptr;
    if (inner != nullptr && inner->Code() == Kelo::code::Sending) LastError = err::TunnelSendFailed;
    if (inner != nullptr && inner->Code() == Kelo::code::Receiving) LastError = err::TunnelReceiveFailed;
    return false;
  }
  if (received < kDatagramHeader || wire::Le16(incoming_) != SequenceNumber || incoming_[2] != 2) {
    LastError = err::TunnelReceiveFailed;
    return false;
  }
  const int verdict = ParseReply(incoming_ + kDatagramHeader, received - kDatagramHeader, OwnAddress, PlcAddress);
  if (verdict >= 0) {
    std::memcpy(replyArea_, incoming_ + kDatagramHeader + 7, static_cast<std::size_t>(verdict));
    replyLength_ = verdict;
    return true;
  }
  LastError = verdict == kReplyAccessRefused   ? err::AccessRefused
              : verdict == kReplyRefusedCode3 ? err::RefusedCode3
                                               : err::TunnelReceiveFailed;
  return false;
}

void TSynPlcCom::CloseTunnel() {
  if (!RouteClient) return;
  try {
    RouteClient->Logout();
  } catch (const std::exception& e) {
    LastErrorText = JoinedText(e, "\n");
  }
  RouteClient.reset();
}

}  // namespace corvane
