#pragma once
// Connection parameters of the tests: 127.0.0.1, the given port, time-out and repetitions.
#include "protocol/SynPlcCom.h"

namespace corvane::test {

inline ConnectParams LoopbackParams(uint16_t port, int timeoutMs = 300, uint16_t retries = 3) {
  ConnectParams p;
  p.address = "127.0.0.1";
  p.station = "0";
  p.port = port;
  p.timeoutMs = timeoutMs;
  p.retries = retries;
  return p;
}

}  // namespace corvane::test
