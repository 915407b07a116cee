#pragma once
// Reads the simulator's JSON description. Unknown keys are errors, so a misspelt setting does not pass
// unnoticed. Relative file paths are taken relative to `baseDir`.
#include <string>

#include "plcsim/ControllerConfig.h"

namespace plcsim {

// Empty text on success.
std::string ParseSimulatorConfig(const std::string& jsonText, const std::string& baseDir,
                                 SimulatorConfig& out);

}  // namespace plcsim
