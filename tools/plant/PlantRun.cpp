#include "PlantRun.h"

#include <cstdio>

#include "app/AppSettings.h"
#include "app/StartUp.h"
#include "base/FsPaths.h"
#include "jobs/ConnectionFields.h"
#include "jobs/FleetRun.h"
#include "jobs/JobSettings.h"
#include "plant/PlantDatabase.h"

namespace corvane::plant_tool {

int RunPlantFleet(const PlantRequest& request) {
  // The stored settings corvane's own runs take: the port, the time-out, the transfer mode and the
  // backup history.
  ConnectionFields fields;
  StartUpState startUp = StartUp(fields, [](const std::string& text, const std::string&) {
    std::fprintf(stderr, "corvane-plant: %s\n", text.c_str());
  });
  if (!request.dataFolder.empty()) {
    startUp.dataFolder = fs_paths::WithTrailingSlash(request.dataFolder);
    // A history folder stored relative to the data folder, or the default one, follows it.
    const auto settings = OpenUserSettings();
    SettingsReader reader(*settings);
    startUp.historyFolder = ReadHistorySettings(reader, startUp.dataFolder).folder;
  }
  JobSettings job;
  job.plan = request.plan;
  if (request.parallel > 0) job.parallel = request.parallel;
  // The run's origin in run.json and in messages: the database its controllers come from.
  const std::string origin = plant::PlantDatabasePath(startUp.dataFolder);
  job.fleetFile = origin;
  return RunFleetText(job, startUp, PlantFleetJobText(request), origin);
}

}  // namespace corvane::plant_tool
