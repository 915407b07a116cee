// The session half of the tunnel client: log in, select a controller, exchange packets, log out.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "route/KeloRoute.h"
#include "route/RouteError.h"
#include "route/RouteRequests.h"
#include "route/RouteScramble.h"
#include "route/Sha1.h"

namespace corvane::Kelo {
namespace {

constexpr std::size_t kNonceLength = 8;

std::string Upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

// Raises the error a token of the service stands for; other bodies pass.
void RaiseOnLoginToken(const std::string& body) {
  if (body == "USER_AUTHENTICATION_FAILED")
    Raise(code::Authentication, "User authentication has failed", __LINE__);
  if (body == "APLIC_AUTHORIZE_FAILED")
    Raise(code::ApplicationAuthorization, "Aplication authorization has failed", __LINE__);
  if (body == "WWW_SERVICE_FAILED") Raise(code::WwwService, "WWW service has failed", __LINE__);
}

void RaiseOnSelectToken(const std::string& body) {
  if (body == "PLC_IS_NOT_ONLINE") Raise(code::PlcNotOnline, "PLC is not online", __LINE__);
  if (body == "PLC_AUTHORIZE_FAILED") Raise(code::PlcAuthorization, "PLC authorization has failed", __LINE__);
  if (body == "MANY_USERS_SIMULTANEOUSLY")
    Raise(code::ManyUsers, "Too many users are connected to the PLC simultaneously", __LINE__);
  if (body == "WWW_SERVICE_FAILED") Raise(code::WwwService, "WWW service has failed", __LINE__);
}

}  // namespace

void TKeloRoute::Login(const std::string& applicationId, const std::string& serviceId,
                       const std::string& password, const std::string& userName) {
  ApplicationId = applicationId;
  ServiceId = serviceId;
  password_ = password;
  UserName = userName;
  Relogin();
}

void TKeloRoute::Relogin() {
  try {
    // Each login takes a fresh connection and so a fresh nonce.
    if (State == rsLoggedIn || State == rsPlcSelected) Logout();
    if (State == rsNew || State == rsClosed) Connect();
    LoginSteps();
  } catch (const std::exception& e) {
    RaiseWrapped(code::LoggingIn, "An error has occured while logging in", __LINE__, e);
  }
}

void TKeloRoute::LoginSteps() {
  try {
    SendChallenge();
  } catch (const std::exception& e) {
    RaiseWrapped(code::ConnectRequest, "CONNECT request has failed", __LINE__, e);
  }
  try {
    SendLoginAnswer();
  } catch (const std::exception& e) {
    RaiseWrapped(code::PasswordRequest, "PASSWORD request has failed", __LINE__, e);
  }
  State = rsLoggedIn;
}

void TKeloRoute::SendChallenge() {
  const std::string request =
      ChallengeRequest(ApplicationId, HostHeader(), ServiceId, ScrambleText(UserName));
  Send(request.data(), request.size());
  const RouteReply reply = ReceiveSome();
  // A shorter nonce would weaken the hash it seeds; such a challenge is refused like a failed login.
  if (reply.bodyLength < kNonceLength)
    Raise(code::Authentication, "The login challenge is shorter than 8 characters", __LINE__);
  Nonce = std::string(reply.Body().substr(0, kNonceLength));
}

void TKeloRoute::SendLoginAnswer() {
  const std::string loginHash = Sha1Hex(Nonce + password_);
  const std::string request = LoginAnswerRequest(HostHeader(), loginHash);
  Send(request.data(), request.size());
  const RouteReply reply = ReceiveSome();
  const std::string body(reply.Body());
  RaiseOnLoginToken(Upper(body));
  // The service proves it knows the password too; letter case counts.
  if (body != Sha1Hex(loginHash.substr(0, kNonceLength) + UserName))
    Raise(code::Authentication, "User authentication has failed", __LINE__);
}

void TKeloRoute::SelectPlc(const std::string& name) {
  try {
    PlcName = name;
    if (State == rsPlcSelected) {
      // A new selection takes a new session: log out, then log in and select afresh.
      Logout();
      PlcName = name;
    }
    if (State < rsLoggedIn) Relogin();
    SelectSteps(name);
  } catch (const std::exception& e) {
    RaiseWrapped(code::SelectingPlc, "An error has occured while selecting a PLC", __LINE__, e);
  }
}

void TKeloRoute::SelectSteps(const std::string& name) {
  const std::string request = SelectRequest(HostHeader(), ScrambleText(name));
  Send(request.data(), request.size());
  const RouteReply reply = ReceiveSome();
  const std::string body(reply.Body());
  RaiseOnSelectToken(Upper(body));
  const std::optional<std::string> echo = UnscrambleText(body);
  if (!echo || *echo != name) Raise(code::PlcAuthorization, "PLC authorization has failed", __LINE__);
  State = rsPlcSelected;
}

void TKeloRoute::Transfer(const uint8_t* packet, std::size_t length, uint8_t* reply, std::size_t& capacity) {
  try {
    TransferSteps(packet, length, reply, capacity);
  } catch (const std::exception& e) {
    RaiseWrapped(code::Transmitting, "An error has occured while transmitting data", __LINE__, e);
  }
}

void TKeloRoute::TransferSteps(const uint8_t* packet, std::size_t length, uint8_t* reply,
                               std::size_t& capacity) {
  if (State < rsLoggedIn) Relogin();
  if (State == rsLoggedIn) SelectPlc(PlcName);

  std::vector<uint8_t> payload(packet, packet + length);
  if (Scrambled == 1) ScrambleBytes(payload.data(), payload.size());
  const std::vector<uint8_t> request = DataRequest(Scrambled == 1 ? 1 : 0, payload.data(), payload.size());
  Send(request.data(), request.size());

  RouteReply answer = ReceiveSome();
  uint8_t* body = answer.buffer.data() + answer.bodyStart;
  if (Scrambled == 1) UnscrambleBytes(body, answer.bodyLength);
  const std::size_t copied = std::min(capacity, answer.bodyLength);
  if (copied > 0) std::memcpy(reply, body, copied);
  capacity = copied;
}

void TKeloRoute::Logout() {
  try {
    if (State == rsNew || State == rsClosed) return;
    if (State == rsConnected || State == rsClosing) {
      Close();
      return;
    }
    LogoutSteps();
  } catch (const std::exception& e) {
    RaiseWrapped(code::LoggingOut, "An error has occured while logging out", __LINE__, e);
  }
}

void TKeloRoute::LogoutSteps() {
  const std::string token = Sha1Hex(Nonce.substr(0, kNonceLength) + std::string(kClientTag));
  const std::string request = LogoutRequest(token);
  State = rsClosing;
  PlcName.clear();
  try {
    Send(request.data(), request.size());
  } catch (...) {
    // The session is over either way: a logout that could not be sent still closes the connection,
    // or the object would stay "logged in" on a dead socket and fail the same way at every close.
    CloseSocket();
    throw;
  }
  Close();
}

}  // namespace corvane::Kelo
