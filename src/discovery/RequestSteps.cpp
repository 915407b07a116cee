#include "discovery/RequestSteps.h"

#include <map>
#include <mutex>

namespace corvane {

ConnectParams PlcConnectParams(const std::string& address, uint16_t port, int timeoutMs) {
  ConnectParams params;
  params.address = address;
  params.station.emplace(1, '0');
  params.port = port;
  params.timeoutMs = timeoutMs;
  params.retries = kRequestRetries;
  params.protocol = 17;
  params.localPort = 0;
  return params;
}

int OpenPlcChannel(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs) {
  return request_steps::Open(com, address, port, timeoutMs).result;
}

namespace request_steps {
namespace {

struct Connection {
  std::string address;
  uint16_t port = 0;
  bool operator==(const Connection&) const = default;
};

// Which connection each protocol object last identified through a request. Entries are few (one per
// protocol object that ever identified) and only compared, never followed.
std::mutex identifiedMutex;
std::map<const TSynZebLinkL3*, Connection>& Identified() {
  static std::map<const TSynZebLinkL3*, Connection> identified;
  return identified;
}

Connection CurrentConnection(const TSynZebLinkL3& com) {
  return {com.TargetAddress, com.RemotePort};
}

}  // namespace

bool IdentificationCurrent(const TSynZebLinkL3& com) {
  if (com.Connected != 1 || com.IdentityBlock.length != kIdentityBlockLength) return false;
  std::lock_guard<std::mutex> lock(identifiedMutex);
  const auto found = Identified().find(&com);
  return found != Identified().end() && found->second == CurrentConnection(com);
}

int IdentifyStep(TSynZebLinkL3& com, int failure) {
  const int result = Step(com, failure, [&] { return com.Identify(255); });
  std::lock_guard<std::mutex> lock(identifiedMutex);
  if (result == kRequestOk) {
    Identified()[&com] = CurrentConnection(com);
  } else {
    Identified().erase(&com);
  }
  return result;
}

Opened Open(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs) {
  // The same test OpenChannel makes before it reuses a connection without any traffic.
  const bool reusable =
      com.Connected == 1 && com.ChannelKind == 'E' && address == com.TargetAddress && port == com.RemotePort;
  Opened opened;
  opened.result = com.OpenChannel("E", PlcConnectParams(address, port, timeoutMs));
  opened.reused = reusable && opened.result == 0;
  if (!opened.reused) {
    // Whatever the object identified belongs to the connection it had before.
    std::lock_guard<std::mutex> lock(identifiedMutex);
    Identified().erase(&com);
  }
  return opened;
}

void Settle(const WaitFunction& wait) {
  if (wait) {
    wait(kCommandSettleMs);
  } else {
    SleepWait(kCommandSettleMs);
  }
}

}  // namespace request_steps
}  // namespace corvane
