// The commands of corvane-plant over the inventory of one data folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::plant_tool {

struct PlantRequest {
  std::string command;
  std::vector<std::string> operands;
  std::string dataFolder;
  std::optional<std::string> site;
  std::vector<std::string> tags;
  std::string user;
  std::string passwordEnv;
  std::string passwordFile;
  int staleDays = 8;
  bool json = false;
  // run
  int parallel = 0;  // 0: the fleet run's default
  bool plan = false;
  std::string project;
  std::string restart;
};

// Reads the arguments after the program's name; false with `error` on a usage error.
bool ParsePlantRequest(const std::vector<std::string>& args, PlantRequest& request, std::string& error);

// Runs the command; messages go to standard error, results to standard output. `run` is not one of
// them (RunPlantFleet).
int RunPlantCommand(const PlantRequest& request, std::int64_t now);

// The fleet job of `run`, as the text of a job file: the action, its project or restart kind, and
// the inventory's rows by site and tags. The project's path is made absolute here.
std::string PlantFleetJobText(const PlantRequest& request);

}  // namespace corvane::plant_tool
