#pragma once
// One simulated controller started in-process for the round-trip tests, and a protocol object
// connected to it and identified.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SimSupport.h"
#include "plcsim/Simulator.h"
#include "protocol/SynZebLinkL3.h"

namespace corvane::test {

class SimController {
 public:
  explicit SimController(plcsim::ControllerConfig config) {
    plcsim::SimulatorConfig all;
    all.controllers.push_back(std::move(config));
    sim_ = StartSimulator(std::move(all));
  }

  bool Started() const { return sim_ != nullptr; }
  plcsim::Controller& Plc() { return sim_->controller(0); }
  plcsim::Simulator& Sim() { return *sim_; }
  uint16_t Port() const { return sim_->Port(0); }

  // A connected and identified object; nullptr (with a test failure) when that did not work.
  std::unique_ptr<TSynZebLinkL3> Connect() {
    if (!sim_) return nullptr;
    auto com = std::make_unique<TSynZebLinkL3>();
    if (com->OpenChannel("E", LoopbackParams(Port(), 2000, 3)) != 0 || !com->Identify(255)) {
      ADD_FAILURE() << "connect/identify failed: " << com->LastError << " " << com->Layer1Error;
      return nullptr;
    }
    return com;
  }

 private:
  std::unique_ptr<plcsim::Simulator> sim_;
};

inline plcsim::ControllerConfig WithProgram(char series, uint32_t codeSize, uint32_t tableSize) {
  plcsim::ControllerConfig c;
  c.series = series;
  plcsim::ProgramDescription d;
  d.name = std::string("PROG") + series;
  d.codeSize = codeSize;
  d.tableSize = tableSize;
  c.program = plcsim::ProgramSource{d, {}, {}};
  return c;
}

}  // namespace corvane::test
