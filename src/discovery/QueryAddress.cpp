#include "QueryAddress.h"

#include <array>
#include <cstdint>

#include "AnswerWait.h"
#include "DiscoveryRequests.h"
#include "IdentAnswer.h"
#include "ScanNetwork.h"
#include "SocketGuard.h"
#include "projects/DottedAddress.h"

namespace corvane {

bool ParseSearchAddress(const std::string& text, std::uint32_t& networkOrderAddress) {
  // Decimal as the connection reads it: inet_aton would take "010" for eight and ask another controller.
  const auto parsed = ParseDottedAddress(text);
  if (!parsed || *parsed == 0xFFFFFFFFu) return false;
  networkOrderAddress = *parsed;
  return true;
}

int QueryAddress(const std::string& address, int port, TDiscoveredPLC& answer, int timeoutMs,
                 const WaitFunction& wait, DiscoverySockets& sockets) {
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

  const auto sendRequest = [&](const DiscoveryRequest& request) {
    return sockets.Send(socket.get(), request.data(), DiscoveryDatagramSize(request[5])) > 0;
  };
  const bool severalMayAnswer = SeveralMayAnswer(peer, sockets.LocalBroadcastAddresses());
  const auto waitTimeout = [&] { WaitForAnswer(sockets, socket.get(), timeoutMs, severalMayAnswer, wait); };
  std::array<std::uint8_t, kMaxAnswerDatagram> buffer{};
  std::size_t length = 0;
  std::uint32_t source = 0;

  if (!sendRequest(LinkStatusRequest())) return kQueryFirstSendFailed;
  waitTimeout();
  const ReceiveStatus first = sockets.Receive(socket.get(), buffer.data(), buffer.size(), length, source);
  if (first == ReceiveStatus::kNoData || first == ReceiveStatus::kError) return kQueryNoFirstAnswer;

  if (!sendRequest(IdentStringRequest())) return kQuerySecondSendFailed;
  waitTimeout();
  const ReceiveStatus second = sockets.Receive(socket.get(), buffer.data(), buffer.size(), length, source);
  if (second == ReceiveStatus::kNoData || second == ReceiveStatus::kError) return kQueryNoSecondAnswer;
  if (second == ReceiveStatus::kOversized) return kQueryAnswerRejected;

  TDiscoveredPLC found;
  found.ipAddress = source;
  if (ParseIdentAnswer(buffer.data(), length, found) != kIdentAccepted) return kQueryAnswerRejected;
  answer = std::move(found);
  return kQueryFound;
}

}  // namespace corvane
