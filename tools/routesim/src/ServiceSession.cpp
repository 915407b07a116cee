/*
 * Implements one client connection as a Session state machine. INDEX.XML issues a nonce, IAM.TXT
 * checks a SHA-1 hash built from that nonce and returns a proof, PLC.TXT opens a ControllerLink to
 * a named controller, DATA.BIN forwards packets through that link, and CLOSE.TXT ends the
 * connection. loggedIn_ and selected_ carry the session's progress between requests. Each request
 * takes one switches snapshot and records one event, and Answer applies the switches that change
 * delivery.
 */
#include "ServiceSession.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include "ControllerLink.h"
#include "HttpRequest.h"
#include "route/RouteRequests.h"
#include "route/RouteScramble.h"
#include "route/Sha1.h"

namespace routesim {
namespace {

namespace kelo = corvane::Kelo;

std::string FreshNonce() {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
  std::random_device source;
  std::string nonce;
  // Draws 16 characters; sizeof counts the terminating nul, hence the minus one.
  for (int i = 0; i < 16; ++i) nonce += kAlphabet[source() % (sizeof kAlphabet - 1)];
  return nonce;
}

// A text body without the "\r\n" that ends it on the wire.
std::string TextBody(const HttpRequest& request) {
  std::string text(request.body.begin(), request.body.end());
  // Removes one trailing CRLF only.
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
  return text;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Loops over partial sends. MSG_NOSIGNAL makes a closed peer return an error instead of raising
// SIGPIPE.
bool SendAll(int fd, const uint8_t* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

class Session {
 public:
  Session(SimulatorState& state, int fd, int connection) : state_(state), fd_(fd), connection_(connection) {}

  void Run() {
    RequestReader reader(fd_, state_.wakeRead);
    HttpRequest request;
    while (reader.Next(request)) {
      if (!Handle(request)) return;
    }
  }

 private:
  // False when the connection ends after this request.
  bool Handle(const HttpRequest& request) {
    // A single snapshot per request, so a concurrent UpdateSwitches cannot change behaviour
    // partway through a request.
    const RouteSimSwitches switches = state_.CurrentSwitches();
    if (request.path == "/INDEX.XML") return Challenge(request, switches);
    if (request.path == "/IAM.TXT") return LoginAnswer(request, switches);
    if (request.path == "/PLC.TXT") return Select(request, switches);
    if (request.path == "/DATA.BIN") return Data(request, switches);
    if (request.path == "/CLOSE.TXT") {
      // The token is the SHA-1 hex of the nonce's first 8 characters followed by kClientTag. It is
      // only recorded, no reply is sent, and returning false ends Run so the caller shuts the
      // socket down.
      const std::string expected = corvane::Sha1Hex(nonce_.substr(0, 8) + std::string(kelo::kClientTag));
      state_.Record(connection_, "CLOSE.TXT",
                    request.Header("u-kvx") == expected ? "token valid" : "token invalid");
      return false;
    }
    state_.Record(connection_, "?" + request.path, "unknown");
    // An unknown path gets an answer, and the connection continues.
    return Answer(TextReply("WWW_SERVICE_FAILED"), switches);
  }

  bool Challenge(const HttpRequest& request, const RouteSimSwitches& switches) {
    user_ = kelo::UnscrambleText(request.Header("n-user")).value_or("");
    // A configured challenge replaces the random nonce; a new challenge also cancels any earlier
    // login.
    nonce_ = switches.challenge.empty() ? FreshNonce() : switches.challenge;
    loggedIn_ = false;
    state_.Record(connection_, "INDEX.XML", "user " + user_ + " host " + request.Header("Host"));
    return Answer(TextReply(nonce_), switches);
  }

  bool LoginAnswer(const HttpRequest& request, const RouteSimSwitches& switches) {
    const std::string hash = TextBody(request);
    // A forced token is returned without checking the hash and without setting loggedIn_.
    if (!switches.loginToken.empty()) {
      state_.Record(connection_, "IAM.TXT", switches.loginToken);
      return Answer(TextReply(switches.loginToken), switches);
    }
    const auto user = state_.config.users.find(user_);
    // The hash is compared as an exact string against the SHA-1 hex of the nonce's first 8
    // characters followed by the configured password, so letter case matters.
    if (user == state_.config.users.end() || hash != corvane::Sha1Hex(nonce_.substr(0, 8) + user->second)) {
      state_.Record(connection_, "IAM.TXT", "USER_AUTHENTICATION_FAILED");
      return Answer(TextReply("USER_AUTHENTICATION_FAILED"), switches);
    }
    loggedIn_ = true;
    // The proof hashes the first 8 characters of the client's hash followed by the user name.
    std::string proof = corvane::Sha1Hex(hash.substr(0, 8) + user_);
    if (switches.proofCaseFlipped) proof = Lower(proof);
    state_.Record(connection_, "IAM.TXT", "ok");
    return Answer(TextReply(proof), switches);
  }

  bool Select(const HttpRequest& request, const RouteSimSwitches& switches) {
    const std::string name = kelo::UnscrambleText(TextBody(request)).value_or("");
    std::string outcome = "ok";
    std::string body;
    const auto plc = state_.config.controllers.find(name);
    // Checks run in order: not logged in, then a forced token, then an unknown controller or a
    // failed Open.
    if (!loggedIn_) {
      outcome = body = "WWW_SERVICE_FAILED";
    } else if (!switches.selectToken.empty()) {
      outcome = body = switches.selectToken;
    } else if (plc == state_.config.controllers.end() || !link_.Open(plc->second.address, plc->second.port)) {
      outcome = body = "PLC_IS_NOT_ONLINE";
    } else {
      selected_ = true;
      // wrongEcho appends "X" before scrambling, so the echoed name differs from the one sent.
      body = kelo::ScrambleText(switches.wrongEcho ? name + "X" : name);
    }
    state_.Record(connection_, "PLC.TXT", name + " " + outcome);
    return Answer(TextReply(body), switches);
  }

  bool Data(const HttpRequest& request, const RouteSimSwitches& switches) {
    if (!selected_) {
      state_.Record(connection_, "DATA.BIN", "no controller selected");
      return Answer(TextReply("WWW_SERVICE_FAILED"), switches);
    }
    const bool scrambled = request.Header("e-kvx") == "1";
    std::vector<uint8_t> packet = request.body;
    if (scrambled) kelo::UnscrambleBytes(packet.data(), packet.size());
    state_.Record(connection_, "DATA.BIN", scrambled ? "scrambled" : "plain");
    std::vector<uint8_t> reply = link_.Exchange(packet, state_.config.forwardTimeoutMs);
    if (switches.staleSequence && reply.size() >= 2) {
      // Reads the first two bytes as little-endian and decrements with wraparound, e.g. 34 12
      // becomes 33 12, and 00 00 becomes FF FF.
      const uint16_t sequence = static_cast<uint16_t>(reply[0] | (reply[1] << 8)) - 1;
      reply[0] = static_cast<uint8_t>(sequence);
      reply[1] = static_cast<uint8_t>(sequence >> 8);
    }
    // An empty reply (no datagram in time) is still sent, as a zero-length binary body.
    if (scrambled) kelo::ScrambleBytes(reply.data(), reply.size());
    return Answer(BinaryReply(reply), switches);
  }

  bool Answer(const std::vector<uint8_t>& reply, const RouteSimSwitches& switches) {
    // Sends nothing but keeps the connection open.
    if (switches.silent) return true;
    if (switches.leadingBytes && !SendAll(fd_, reinterpret_cast<const uint8_t*>("\r\n"), 2)) return false;
    if (!switches.replyInPieces) return SendAll(fd_, reply.data(), reply.size());
    // Cut inside the header, at its end and inside the body, so every stage of the reader waits.
    const std::size_t cuts[] = {std::min<std::size_t>(7, reply.size()), reply.size() / 2, reply.size()};
    std::size_t sent = 0;
    for (std::size_t cut : cuts) {
      if (cut <= sent) continue;
      if (!SendAll(fd_, reply.data() + sent, cut - sent)) return false;
      sent = cut;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  SimulatorState& state_;
  int fd_;
  int connection_;
  std::string user_;
  std::string nonce_;
  bool loggedIn_ = false;
  bool selected_ = false;
  ControllerLink link_;
};

}  // namespace

void ServeConnection(SimulatorState& state, int fd, int connection) {
  // The Session, and with it its ControllerLink, lives only until Run returns.
  Session(state, fd, connection).Run();
}

}  // namespace routesim
