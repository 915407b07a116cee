#include "Login.h"

#include <cstdio>
#include <cstring>

#include "route/Sha1.h"

namespace plcsim {

std::string EncodeUserName(const std::string& user) {
  std::string text;
  unsigned sum = 0;
  const size_t n = user.size() < 128 ? user.size() : 128;
  for (size_t i = 0; i < n; ++i) {
    sum = (sum + 255u - static_cast<unsigned char>(user[i])) & 0xFFu;
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", sum);
    text += digits;
  }
  return text;
}

void LoginState::Configure(std::string user, std::string password, bool perHost) {
  user_ = std::move(user);
  password_ = std::move(password);
  perHost_ = perHost;
  Forget();
}

std::string LoginState::Key(const std::string& peer) const {
  if (!perHost_) return peer;
  const size_t colon = peer.rfind(':');
  return colon == std::string::npos ? peer : peer.substr(0, colon);
}

bool LoginState::LoggedIn(const std::string& peer) const {
  if (!Protected()) return true;
  const auto it = granted_.find(Key(peer));
  return it != granted_.end() && it->second;
}

Bytes LoginState::Info(const std::string& peer) {
  Bytes reply(26, 0);
  // One login per host address: asking for a challenge starts the host's next login, ending the
  // one it had, and replaces any challenge another connection of the host was given.
  if (perHost_) granted_.erase(Key(peer));
  const bool needed = Protected() && !LoggedIn(peer);
  PutU32BE(reply.data(), needed ? 1 : 0);
  // A fresh 16-digit challenge each time; only the latest one answers.
  static const char kDigits[] = "0123456789ABCDEF";
  std::string challenge;
  for (int i = 0; i < 16; ++i) challenge.push_back(kDigits[random_() & 0x0F]);
  challenges_[Key(peer)] = challenge;
  reply[4] = static_cast<uint8_t>(challenge.size());
  std::memcpy(reply.data() + 5, challenge.data(), challenge.size());
  return reply;
}

Bytes LoginState::Answer(const std::string& peer, const uint8_t* request, size_t n) {
  Bytes reply(26, 0);
  const std::string key = Key(peer);
  const auto it = challenges_.find(key);
  if (n < 63 || it == challenges_.end()) return reply;
  const std::string challenge = it->second;
  challenges_.erase(it);  // one answer per challenge

  // Compare the first 21 bytes of the encoded name, zero-padded, as the request carries them.
  char expectedName[21] = {};
  const std::string encoded = EncodeUserName(user_);
  std::memcpy(expectedName, encoded.data(), encoded.size() < 21 ? encoded.size() : 21);
  const bool nameOk = user_.empty() || std::memcmp(expectedName, request + 1, 21) == 0;

  char answer[41] = {};
  std::memcpy(answer, request + 22, 40);
  const bool passwordOk = corvane::Sha1Hex(challenge + password_) == std::string(answer);

  const bool granted = nameOk && passwordOk;
  if (granted) granted_[key] = true;
  PutU32BE(reply.data(), granted ? 1 : 0);
  reply[25] = granted ? 1 : 0;
  return reply;
}

}  // namespace plcsim
