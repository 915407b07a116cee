#include "jobs/FleetRecord.h"

#include <fstream>

#include "jobs/JobRecord.h"

namespace corvane {

using json = nlohmann::json;

json FleetResultLine(const FleetController& controller, FleetAction action, const JobSettings& single,
                     const DeviceModel& device, const FleetOutcome& outcome, bool plan) {
  json line = JobRecordJson(single, outcome.job, device, outcome.exitCode, outcome.started, outcome.ended);
  const bool done =
      !plan && (outcome.status == FleetStatus::Succeeded || outcome.status == FleetStatus::Skipped ||
                outcome.status == FleetStatus::Differs);
  line["name"] = controller.name;
  line["address"] = controller.address;
  line["port"] = controller.port;
  line["action"] = FleetActionName(action);
  line["plan"] = plan;
  line["status"] = FleetStatusName(outcome.status);
  line["done"] = done;
  line["skipped"] = outcome.status == FleetStatus::Skipped;
  line["resumed"] = outcome.status == FleetStatus::Skipped;
  line["reason"] = outcome.reason;
  if (plan) line["wouldDo"] = outcome.plan;
  line["log"] = outcome.log;
  return line;
}

bool ReadDoneControllers(const std::string& path, FleetAction action, std::map<std::string, json>& done,
                         std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open the former results " + path;
    return false;
  }
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    json line;
    try {
      line = json::parse(text);
    } catch (const json::parse_error&) {
      error = "line " + std::to_string(number) + " of " + path + " is not a JSON object";
      return false;
    }
    if (!line.is_object()) {
      error = "line " + std::to_string(number) + " of " + path + " is not a JSON object";
      return false;
    }
    const auto flag = [&line](const char* key) {
      return line.contains(key) && line[key].is_boolean() && line[key].get<bool>();
    };
    if (!flag("done") || flag("plan")) continue;
    if (!line.contains("action") || line["action"] != FleetActionName(action)) continue;
    if (!line.contains("address") || !line["address"].is_string() || !line.contains("port") ||
        !line["port"].is_number_integer())
      continue;
    done[line["address"].get<std::string>() + ":" + std::to_string(line["port"].get<int>())] = line;
  }
  return true;
}

}  // namespace corvane
