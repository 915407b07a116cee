#include "discovery/RequestSteps.h"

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

bool IdentificationCurrent(const TSynZebLinkL3& com) {
  return com.Connected == 1 && com.IdentityBlock.length == kIdentityBlockLength && com.ChannelIdentified();
}

int IdentifyStep(TSynZebLinkL3& com, int failure) {
  const int result = Step(com, failure, [&] { return com.Identify(255); });
  com.SetChannelIdentified(result == kRequestOk);
  return result;
}

Opened Open(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs) {
  // A channel opened afresh forgets what the object identified on the one before (the protocol
  // object sees to that when it lets its carrier go); one kept open keeps it.
  Opened opened;
  opened.result = OpenChannelAs(com, com.RequestChannel, address, port, timeoutMs, kRequestRetries);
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
