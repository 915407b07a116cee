#pragma once
// One client connection of the simulated routing service, from the login challenge to the logout.
#include "SimulatorState.h"

namespace routesim {

// Serves requests on `fd` until the client logs out or closes, or the simulator stops.
void ServeConnection(SimulatorState& state, int fd, int connection);

}  // namespace routesim
