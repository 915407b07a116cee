/*
 * Reads one example configuration and moves every controller onto loopback with a system-chosen
 * port. It then applies the caller's adjustment and starts the simulator. On a failure it records
 * a non-fatal test failure and returns null, so the caller must check the pointer before it uses
 * it. The other helpers build loopback connection parameters for a port the simulator reports, and
 * count the requests it has recorded.
 */
#pragma once
// Starts the controller simulator in the test process on 127.0.0.1 (system-chosen ports) from one of
// the example configurations, optionally adjusted, and opens protocol objects against it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "plcsim/Simulator.h"
#include "protocol/SynZebLinkL3.h"

namespace corvane::test {

inline std::string ExamplePath(const std::string& name) { return std::string(PLCSIM_EXAMPLES) + "/" + name; }

inline std::unique_ptr<plcsim::Simulator> StartSimulator(
    const std::string& example, const std::function<void(plcsim::ControllerConfig&)>& adjust = nullptr) {
  plcsim::SimulatorConfig config;
  std::string error;
  if (!plcsim::ReadConfigFile(ExamplePath(example), config, error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  // The adjustment runs after the loopback address and port 0 are set, so it can still override
  // either of them.
  for (auto& controller : config.controllers) {
    controller.bindAddress = "127.0.0.1";
    controller.port = 0;
    if (adjust) adjust(controller);
  }
  auto sim = plcsim::Simulator::FromConfig(config, error);
  if (!sim || !sim->Start(error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  return sim;
}

// Station "0", a 300 ms time-out and 3 retries are the defaults unless a test passes others.
inline ConnectParams SimParams(uint16_t port, int timeoutMs = 300, uint16_t retries = 3) {
  ConnectParams p;
  p.address = "127.0.0.1";
  p.station = "0";
  p.port = port;
  p.timeoutMs = timeoutMs;
  p.retries = retries;
  return p;
}

// Counts every request recorded up to the moment of the call whose service matches; for example,
// three requests of service 40 among ten give 3.
inline int CountRequests(const plcsim::Simulator& sim, int service) {
  int n = 0;
  for (const auto& r : sim.Requests())
    if (r.service == service) ++n;
  return n;
}

}  // namespace corvane::test
