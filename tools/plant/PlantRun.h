// corvane-plant run: a fleet run over the inventory's rows, by the same runner as corvane /FLEET
// (the same run folder, records, board and exit statuses: 0 every controller succeeded, 4 some did
// not, 64 a job that cannot run, 130 after Ctrl+C).
#pragma once

#include "PlantCommands.h"

namespace corvane::plant_tool {

int RunPlantFleet(const PlantRequest& request);

}  // namespace corvane::plant_tool
