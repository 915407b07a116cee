#pragma once
// The controller simulator started inside the test process on 127.0.0.1 with system-chosen ports,
// and the connection parameters tests use against it or against a scripted peer.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "LoopbackParams.h"
#include "plcsim/Simulator.h"

namespace corvane::test {

#ifdef PLCSIM_EXAMPLES
inline std::string ExamplePath(const std::string& name) {
  return std::string(PLCSIM_EXAMPLES) + "/" + name;
}
#endif

// Every controller of `config` is moved to 127.0.0.1 on a port the system chooses.
inline std::unique_ptr<plcsim::Simulator> StartSimulator(plcsim::SimulatorConfig config) {
  for (auto& controller : config.controllers) {
    controller.bindAddress = "127.0.0.1";
    controller.port = 0;
  }
  std::string error;
  auto sim = plcsim::Simulator::FromConfig(config, error);
  if (!sim || !sim->Start(error)) {
    ADD_FAILURE() << "simulator did not start: " << error;
    return nullptr;
  }
  return sim;
}

#ifdef PLCSIM_EXAMPLES
// One of the example configurations, adjusted per controller by the test.
inline std::unique_ptr<plcsim::Simulator> StartExampleSimulator(
    const std::string& example, const std::function<void(plcsim::ControllerConfig&)>& adjust = nullptr) {
  plcsim::SimulatorConfig config;
  std::string error;
  if (!plcsim::ReadConfigFile(ExamplePath(example), config, error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  if (adjust)
    for (auto& controller : config.controllers) adjust(controller);
  return StartSimulator(std::move(config));
}
#endif

inline int CountRequests(const plcsim::Simulator& sim, int service) {
  int n = 0;
  for (const auto& r : sim.Requests())
    if (r.service == service) ++n;
  return n;
}

}  // namespace corvane::test
