#include "protocol/TunnelChannel.h"

#include "protocol/ChannelKinds.h"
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

TunnelChannel::TunnelChannel() = default;
TunnelChannel::~TunnelChannel() = default;

bool TunnelChannel::Open(const TunnelParams& params, ChannelFailure& failure) {
  try {
    client_ = std::make_unique<Kelo::TKeloRoute>(params.host, params.port, params.timeoutMs);
    client_->ApplicationId = params.applicationId;
    client_->ServiceId = params.serviceId;
    client_->SetUserName(params.userName);
    client_->SetPassword(params.password);
    client_->Scrambled = params.scrambled != 0 ? 1 : 0;
    client_->Relogin();
    client_->SelectPlc(params.plcName);
    host_ = params.host;
    port_ = params.port;
    userName_ = params.userName;
    plcName_ = params.plcName;
    applicationId_ = params.applicationId;
    serviceId_ = params.serviceId;
    scrambled_ = params.scrambled != 0 ? 1 : 0;
  } catch (const std::exception& e) {
    // The client's texts never carry the passwords, so they can go to the log as they are.
    failure.text = JoinedText(e, "\n\n");
    client_.reset();
    return false;
  }
  return true;
}

bool TunnelChannel::Leads(const TunnelParams& params) const {
  return client_ && params.host == host_ && params.port == port_ && params.userName == userName_ &&
         params.plcName == plcName_ && params.applicationId == applicationId_ &&
         params.serviceId == serviceId_ && (params.scrambled != 0 ? 1 : 0) == scrambled_;
}

Carriage TunnelChannel::Traits() const {
  return ChannelKindOf(ChannelName::Route).carriage;
}

bool TunnelChannel::Send(std::span<const uint8_t> request, ChannelFailure& failure) {
  replyHeld_ = false;
  if (!client_) {
    failure.code = err::ChannelNotOpen;
    return false;
  }
  std::size_t received = sizeof incoming_;
  try {
    client_->Transfer(request.data(), request.size(), incoming_, received);
  } catch (const std::exception& e) {
    failure.text = JoinedText(e, "\n");
    // The step that failed inside the transfer tells sending from receiving; any other failure (a
    // new login, no data) leaves LastError as it was.
    const auto* kelo = dynamic_cast<const KeloError*>(&e);
    const KeloError* inner = kelo != nullptr ? kelo->Inner() : nullptr;
    if (inner != nullptr && inner->Code() == Kelo::code::Sending) failure.code = err::TunnelSendFailed;
    if (inner != nullptr && inner->Code() == Kelo::code::Receiving) failure.code = err::TunnelReceiveFailed;
    return false;
  }
  length_ = received;
  replyHeld_ = true;
  return true;
}

bool TunnelChannel::Receive(int32_t, std::span<const uint8_t>& received, ChannelFailure& failure) {
  // One transfer brings one reply; asking for more finds none.
  if (!replyHeld_) {
    failure.code = err::TunnelReceiveFailed;
    return false;
  }
  replyHeld_ = false;
  received = std::span<const uint8_t>(incoming_, length_);
  return true;
}

void TunnelChannel::Close(ChannelFailure& failure) {
  if (!client_) return;
  try {
    client_->Logout();
  } catch (const std::exception& e) {
    failure.text = JoinedText(e, "\n");
  }
  client_.reset();
}

}  // namespace corvane
