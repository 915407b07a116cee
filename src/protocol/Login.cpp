// Controller login: the controller sends a challenge, the PC answers with the SHA-1 digest of the
// challenge followed by the password. The password itself never goes on the wire.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "protocol/ByteOrder.h"
#include "protocol/ErrorCodes.h"
#include "protocol/SynPlcCom.h"
#include "route/Sha1.h"

namespace corvane {
namespace {

constexpr int kLoginService = 44;
constexpr std::size_t kLoginReplyLength = 26;
constexpr std::size_t kEncodedNameBytes = 21;
constexpr std::size_t kMaxEncodedNameChars = 128;

}  // namespace

std::string EncodeUserName(std::string_view user) {
  std::string encoded;
  unsigned sum = 0;
  const std::size_t count = user.size() < kMaxEncodedNameChars ? user.size() : kMaxEncodedNameChars;
  for (std::size_t i = 0; i < count; ++i) {
    sum = (sum + 255u - static_cast<uint8_t>(user[i])) & 0xFFu;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    encoded += hex;
  }
  return encoded;
}

bool TSynPlcCom::ReadLoginInfo(LoginInfo& info) {
  info = LoginInfo{};
  const uint8_t request[2] = {1, 0};
  uint8_t reply[kMaxReplyData];
  int32_t length = 0;
  if (!Transact(kLoginService, request, sizeof request, reply, length) ||
      static_cast<std::size_t>(length) < kLoginReplyLength) {
    LastError = err::AccessRefused;
    return false;
  }
  info.loginRequired = wire::Be32(reply);
  // The challenge field is reply bytes 4..23; its text starts at its second byte.
  std::memcpy(info.challenge, reply + 5, sizeof info.challenge - 1);
  info.challenge[sizeof info.challenge - 1] = '\0';
  return true;
}

bool TSynPlcCom::SendLogin(std::string_view user, std::string_view password, std::string_view challenge,
                           uint8_t& result) {
  result = 0;
  uint8_t request[63] = {};
  request[0] = 2;
  const std::string name = EncodeUserName(user);
  // The encoded name with its terminating zero, cut to 21 bytes.
  std::memcpy(request + 1, name.data(), name.size() < kEncodedNameBytes ? name.size() : kEncodedNameBytes);

  std::string secret;
  secret.reserve(challenge.size() + password.size());
  secret.append(challenge).append(password);
  const std::string digest = Sha1Hex(secret);
  std::fill(secret.begin(), secret.end(), '\0');
  std::memcpy(request + 1 + kEncodedNameBytes, digest.data(), 40);

  uint8_t reply[kMaxReplyData];
  int32_t length = 0;
  if (!Transact(kLoginService, request, sizeof request, reply, length) ||
      static_cast<std::size_t>(length) < kLoginReplyLength) {
    LastError = err::AccessRefused;
    return false;
  }
  result = reply[25];
  if (wire::Be32(reply) == 0) {
    LastError = err::AccessRefused;
    return false;
  }
  return true;
}

}  // namespace corvane
