/*
 * Broadcasts the two discovery requests from each local IPv4 interface and gathers the
 * identification answers. ScanNetwork starts the socket library session, keeps at most
 * kMaxScanInterfaces local addresses and runs one InterfaceScan per address in turn; the scan
 * object's buffer and the shared local port carry over from one interface to the next. Each run
 * binds a receive socket and a send socket to the same address and port, sends the link-status
 * request, waits and discards what arrived, then sends the identification request, waits and
 * parses what arrived. The first negative result ends the whole scan.
 */
#include "ScanNetwork.h"

#include <array>
#include <cstdint>

#include "DiscoveryRequests.h"
#include "IdentAnswer.h"
#include "LocalInterfaces.h"
#include "SocketGuard.h"

namespace corvane {
namespace {

// All ones, so its byte order does not matter.
constexpr std::uint32_t kLimitedBroadcast = 0xFFFFFFFFu;

class InterfaceScan {
 public:
  InterfaceScan(DiscoverySockets& sockets, const WaitFunction& wait, int timeoutMs)
      : sockets_(sockets), wait_(wait), timeoutMs_(timeoutMs) {}

  // Scans from `localAddress` with the shared local port (0 until the system has chosen one).
  // Returns the number of answers appended, or a ScanNetworkError.
  int Run(std::uint32_t localAddress, std::uint16_t& sharedPort, std::uint16_t remotePort,
          std::vector<TDiscoveredPLC>& answers) {
    SocketGuard receiver(sockets_);
    if (!receiver.Open()) return kScanReceiveSocketFailed;
    if (!sockets_.SetReuseAddress(receiver.get())) return kScanReceiveReuseFailed;
    if (!sockets_.SetNonBlocking(receiver.get())) return kScanReceiveNonBlockingFailed;
    if (!sockets_.Bind(receiver.get(), localAddress, sharedPort)) return kScanReceiveBindFailed;
    // On the first interface the system picks the port; storing it here makes the sender and every
    // later interface bind the same one.
    if (sharedPort == 0 && !sockets_.LocalPort(receiver.get(), sharedPort)) return kScanLocalPortFailed;

    // A socket of its own sends, so that the receive socket stays unconnected and hears every sender.
    SocketGuard sender(sockets_);
    if (!sender.Open()) return kScanSendSocketFailed;
    if (!sockets_.SetBroadcast(sender.get())) return kScanBroadcastFailed;
    // Address reuse, set on both sockets before their binds, is what lets the sender bind the
    // receiver's address and port.
    if (!sockets_.SetReuseAddress(sender.get())) return kScanSendReuseFailed;
    if (!sockets_.Bind(sender.get(), localAddress, sharedPort)) return kScanSendBindFailed;
    // Connecting fixes the destination for Send; answers arrive at the shared port and are read on
    // the receiver.
    if (!sockets_.Connect(sender.get(), kLimitedBroadcast, remotePort)) return kScanConnectFailed;

    // The link-status answers only wake the controllers' links; they are read and thrown away so that
    // they cannot be taken for identification answers.
    if (!SendRequest(sender.get(), LinkStatusRequest())) return kScanFirstSendFailed;
    Wait();
    // Only a receive error fails the drain; oversized datagrams are thrown away like all the
    // others.
    if (!Drain(receiver.get())) return kScanDrainFailed;

    if (!SendRequest(sender.get(), IdentStringRequest())) return kScanSecondSendFailed;
    Wait();
    return Collect(receiver.get(), answers);
  }

 private:
  bool SendRequest(int socket, const DiscoveryRequest& request) {
    // The datagram size is derived from byte 5 of the request.
    const std::size_t size = DiscoveryDatagramSize(request[5]);
    return sockets_.Send(socket, request.data(), size) > 0;
  }

  // The same time-out is spent after each of the two requests; an empty wait function falls back
  // to SleepWait.
  void Wait() {
    if (wait_) {
      wait_(timeoutMs_);
    } else {
      SleepWait(timeoutMs_);
    }
  }

  bool Drain(int socket) {
    for (std::size_t read = 0; read < kMaxDatagramsPerRead; ++read) {
      std::size_t length = 0;
      std::uint32_t source = 0;
      switch (sockets_.Receive(socket, buffer_.data(), buffer_.size(), length, source)) {
        case ReceiveStatus::kNoData:
          return true;
        case ReceiveStatus::kError:
          return false;
        case ReceiveStatus::kDatagram:
        case ReceiveStatus::kOversized:
          break;
      }
    }
    // Reaching the read limit also counts as a finished drain.
    return true;
  }

  int Collect(int socket, std::vector<TDiscoveredPLC>& answers) {
    int count = 0;
    for (std::size_t read = 0; read < kMaxDatagramsPerRead; ++read) {
      std::size_t length = 0;
      std::uint32_t source = 0;
      const ReceiveStatus status = sockets_.Receive(socket, buffer_.data(), buffer_.size(), length, source);
      if (status == ReceiveStatus::kNoData) return count;
      // The count is lost here, but answers already appended stay in the vector.
      if (status == ReceiveStatus::kError) return kScanCollectFailed;
      if (status == ReceiveStatus::kOversized) continue;  // longer than any identification answer
      TDiscoveredPLC answer;
      // The sender's address is set before parsing; an answer ParseIdentAnswer does not accept is
      // skipped and not counted.
      answer.ipAddress = source;
      if (ParseIdentAnswer(buffer_.data(), length, answer) != kIdentAccepted) continue;
      answers.push_back(std::move(answer));
      ++count;
    }
    return count;
  }

  DiscoverySockets& sockets_;
  // A reference: the WaitFunction must outlive the scan, which holds since both live within
  // ScanNetwork.
  const WaitFunction& wait_;
  int timeoutMs_;
  // One buffer serves every datagram on every interface.
  std::array<std::uint8_t, kMaxAnswerDatagram> buffer_{};
};

}  // namespace

int ScanNetwork(int port, int timeoutMs, std::vector<TDiscoveredPLC>& answers, const WaitFunction& wait,
                DiscoverySockets& sockets) {
  SocketLibrarySession library(sockets);
  if (const int started = library.Start(); started != 0) return started;

  std::vector<std::uint32_t> locals = sockets.LocalAddresses();
  // Addresses beyond the limit are dropped, keeping the first ones in the order LocalAddresses
  // gives them.
  if (locals.size() > kMaxScanInterfaces) locals.resize(kMaxScanInterfaces);

  const auto remotePort = static_cast<std::uint16_t>(port & 0xFFFF);
  std::uint16_t sharedPort = 0;
  InterfaceScan scan(sockets, wait, timeoutMs);
  int count = 0;
  for (const std::uint32_t local : locals) {
    const int found = scan.Run(local, sharedPort, remotePort, answers);
    // Answers appended on earlier interfaces stay in the caller's vector even when a later
    // interface fails.
    if (found < 0) return found;
    count += found;
  }
  // The sum over all interfaces; no answers are merged here, so a controller answering on two
  // interfaces is counted twice.
  return count;
}

}  // namespace corvane
