#pragma once
// What the listener and every connection of the simulator share.
#include <mutex>
#include <string>
#include <vector>

#include "routesim/RouteSimulator.h"

namespace routesim {

struct SimulatorState {
  RouteSimConfig config;
  int wakeRead = -1;  // readable once the simulator stops

  mutable std::mutex mutex;
  RouteSimSwitches switches;
  std::vector<RouteEvent> events;

  RouteSimSwitches CurrentSwitches() const {
    std::lock_guard<std::mutex> guard(mutex);
    return switches;
  }
  void Record(int connection, std::string request, std::string note) {
    std::lock_guard<std::mutex> guard(mutex);
    events.push_back({std::move(request), std::move(note), connection});
  }
};

}  // namespace routesim
