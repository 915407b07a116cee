#include "QueryAddress.h"

#include <array>
#include <cstdint>

#include "AnswerWait.h"
#include "ControllerRequests.h"
#include "DiscoveryRequests.h"
#include "IdentAnswer.h"
#include "ScanNetwork.h"
#include "SocketGuard.h"
#include "base/DottedAddress.h"

namespace corvane {

bool ParseSearchAddress(const std::string& text, std::uint32_t& networkOrderAddress) {
  // Decimal as the connection reads it: inet_aton would take "010" for eight and ask another controller.
  const auto parsed = ParseDottedAddress(text);
  if (!parsed || *parsed == 0xFFFFFFFFu) return false;
  networkOrderAddress = *parsed;
  return true;
}

bool ParseSearchTarget(const std::string& text, std::uint32_t& networkOrderAddress,
                       std::optional<std::uint16_t>& port) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) {
    port.reset();
    return ParseSearchAddress(text, networkOrderAddress);
  }
  const std::string digits = text.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const unsigned long value = std::stoul(digits);
  if (value < 1 || value > 65535 || !ParseSearchAddress(text.substr(0, colon), networkOrderAddress))
    return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

namespace {

enum class Asked { Answered, Oversized, NoAnswer, ReceiveError, SendFailed };

// Late link-status answers passed over while waiting for one identification answer.
constexpr int kMaxStaleAnswers = 16;

}  // namespace

int QueryAddress(const std::string& address, int port, TDiscoveredPLC& answer, int timeoutMs,
                 const WaitFunction& wait, DiscoverySockets& sockets, int* repeated) {
  int repetitions = 0;
  struct Tell {
    const int& count;
    int* out;
    ~Tell() {
      if (out != nullptr) *out = count;
    }
  } tell{repetitions, repeated};

  SocketLibrarySession library(sockets);
  if (const int started = library.Start(); started != 0) return started;

  SocketGuard socket(sockets);
  if (!socket.Open()) return kQuerySocketFailed;
  if (!sockets.SetReuseAddress(socket.get())) return kQueryReuseFailed;
  if (!sockets.SetNonBlocking(socket.get())) return kQueryNonBlockingFailed;
  std::uint32_t peer = 0;
  if (!ParseSearchAddress(address, peer)) return kQueryConnectFailed;
  if (!sockets.Connect(socket.get(), peer, static_cast<std::uint16_t>(port & 0xFFFF)))
    return kQueryConnectFailed;

  const bool severalMayAnswer = SeveralMayAnswer(peer, sockets.LocalBroadcastAddresses());
  std::array<std::uint8_t, kMaxAnswerDatagram> buffer{};
  std::size_t length = 0;
  std::uint32_t source = 0;

  // A request whose answer does not come within the time-out is sent again, as often as the
  // connection object repeats its requests: one lost datagram must not make a live controller look
  // absent. A late answer to the link-status request is no answer to the identification request.
  const auto ask = [&](const DiscoveryRequest& request, bool skipLinkAnswers) {
    for (int attempt = 0; attempt <= kRequestRetries; ++attempt) {
      if (attempt > 0) ++repetitions;
      if (sockets.Send(socket.get(), request.data(), DiscoveryDatagramSize(request[5])) <= 0)
        return Asked::SendFailed;
      WaitForAnswer(sockets, socket.get(), timeoutMs, severalMayAnswer, wait);
      // Bounded, so that a sender that never stops cannot hold the search.
      for (int read = 0; read < kMaxStaleAnswers; ++read) {
        const ReceiveStatus status =
            sockets.Receive(socket.get(), buffer.data(), buffer.size(), length, source);
        if (status == ReceiveStatus::kDatagram && skipLinkAnswers && length >= 2 &&
            buffer[0] == LinkStatusRequest()[0] && buffer[1] == LinkStatusRequest()[1])
          continue;
        if (status == ReceiveStatus::kDatagram) return Asked::Answered;
        if (status == ReceiveStatus::kOversized) return Asked::Oversized;
        if (status == ReceiveStatus::kError) return Asked::ReceiveError;
        break;
      }
    }
    return Asked::NoAnswer;
  };

  switch (ask(LinkStatusRequest(), false)) {
    case Asked::SendFailed:
      return kQueryFirstSendFailed;
    case Asked::NoAnswer:
    case Asked::ReceiveError:
      return kQueryNoFirstAnswer;
    case Asked::Answered:
    case Asked::Oversized:
      break;
  }
  switch (ask(IdentStringRequest(), true)) {
    case Asked::SendFailed:
      return kQuerySecondSendFailed;
    case Asked::NoAnswer:
    case Asked::ReceiveError:
      return kQueryNoSecondAnswer;
    case Asked::Oversized:
      return kQueryAnswerRejected;
    case Asked::Answered:
      break;
  }

  TDiscoveredPLC found;
  found.ipAddress = source;
  if (ParseIdentAnswer(buffer.data(), length, found) != kIdentAccepted) return kQueryAnswerRejected;
  answer = std::move(found);
  return kQueryFound;
}

}  // namespace corvane
