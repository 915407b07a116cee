#pragma once
// Starts the controller simulator in the test process on 127.0.0.1 with a system-chosen port, from
// one of the example controllers (adjusted by the test), and a protocol object set up so that the
// requests do not sleep: no pauses between repetitions or identity tries, no EEPROM settle time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ScratchFolder.h"
#include "SimSupport.h"
#include "plcsim/Simulator.h"
#include "protocol/SynZebLinkL3.h"

namespace corvane::test {

inline constexpr int kSimTimeoutMs = 300;
inline const std::string kLoopback = "127.0.0.1";

struct SimController {
  std::unique_ptr<ScratchFolder> card = std::make_unique<ScratchFolder>("corvane-requests");
  std::unique_ptr<plcsim::Simulator> sim;
  uint16_t port = 0;
  plcsim::Controller& plc() { return sim->controller(0); }
  int Count(int service) const { return CountRequests(*sim, service); }
};

// Starts the example; a controller that has a card gets an empty scratch folder as its card.
inline SimController StartExample(const std::string& example,
                                  const std::function<void(plcsim::ControllerConfig&)>& adjust = nullptr) {
  SimController result;
  ScratchFolder* card = result.card.get();
  result.sim = StartExampleSimulator(example, [&](plcsim::ControllerConfig& controller) {
    if (controller.cardFolder) controller.cardFolder = card->Path();
    if (adjust) adjust(controller);
  });
  if (result.sim) result.port = result.sim->Port(0);
  return result;
}

inline void MakeQuick(TSynZebLinkL3& com) {
  com.RetryPauseMs = 0;
  com.IdentifyRetryPauseMs = 0;
  com.EepromSettleMs = 0;
}

// A UDP port on 127.0.0.1 where nothing listens (bound and released at once).
uint16_t DeadPort();

// The settle wait of the state requests, spent at once.
inline void NoWait(int) {}

}  // namespace corvane::test
