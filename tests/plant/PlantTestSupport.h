// A data folder of its own for each plant test, and small helpers to fill it.
#pragma once

#include <string>

#include "ScratchFolder.h"
#include "plant/ControllerRow.h"
#include "plant/Inventory.h"
#include "plant/PlantNames.h"

namespace corvane::plant::test {

// The tests' "now": 2027-01-15 08:00:00 UTC.
inline constexpr std::int64_t kNow = 1'800'000'000;

inline NewController Controller(const std::string& name, const std::string& reach,
                                const std::string& site = "", std::vector<std::string> tags = {}) {
  NewController controller;
  controller.name = name;
  controller.site = site;
  controller.tags = std::move(tags);
  controller.reach = ParseReach(reach, 61682);
  return controller;
}

inline JobEntry Backup(std::int64_t started, const std::string& outcome = "succeeded") {
  JobEntry job;
  job.started = started;
  job.ended = started + 5;
  job.origin = "console";
  job.steps = "backup";
  job.outcome = outcome;
  job.backedUp = outcome == "succeeded";
  job.archive = job.backedUp ? "/data/Backup/PUMPSTATION_" + std::to_string(started) + ".ZIP" : "";
  return job;
}

// A Plant.db written and closed, so that its WAL is checkpointed into the file itself.
inline void MakeDatabase(const std::string& dataFolder, int rows) {
  std::vector<NewController> controllers;
  for (int i = 0; i < rows; ++i)
    controllers.push_back(Controller("Press " + std::to_string(i),
                                     "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1)));
  Inventory(dataFolder).Import(controllers, 1'700'000'000);
}

}  // namespace corvane::plant::test
