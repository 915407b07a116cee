// Approved plans. /PLAN /OUT PLAN.json writes what a fleet run would do and everything it rests on:
// the job file's SHA-256, each controller's fingerprint (CPU type, series, firmware, program), each
// project's SHA-256 and what would happen to each controller. Someone reads it and approves it;
// /FLEET JOB /APPROVED PLAN.json then runs only while all of it still holds. The job file and the
// projects are checked before anything reaches a controller; the controllers are then looked at
// (reading only) and checked before any of them changes.
//
//   {
//     "format": "corvane-fleet-plan/1", "created": "2024-03-14T09:05:00Z",
//     "jobFile": "/plant/line.json", "jobFileSha256": "...", "action": "load",
//     "controllers": [
//       { "name": "Press 1", "where": "192.0.2.10:61682", "ready": true, "wouldDo": "load ...",
//         "reason": "",  (not ready: why)
//         "cpuType": "...", "series": "K", "firmware": "...", "program": "PUMPSTAT 1.2",
//         "project": "/plant/PRESS.ZIP", "projectSha256": "..." }
//     ]
//   }
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "jobs/FleetBoard.h"
#include "jobs/FleetControllerJob.h"
#include "jobs/FleetJobFile.h"
#include "jobs/FleetOutcome.h"

namespace corvane {

inline constexpr char kFleetPlanFormat[] = "corvane-fleet-plan/1";

// The plan of a /PLAN run whose outcomes are `outcomes` (one per controller of `job`).
nlohmann::json FleetPlanJson(const std::string& jobFile, const FleetJob& job,
                             const std::vector<FleetOutcome>& outcomes);
// Writes it to `path` (replacing a file there). False with `error` when it cannot be written.
bool WriteFleetPlan(const std::string& path, const nlohmann::json& plan, std::string& error);

struct ApprovedPlan {
  std::string path;
  std::string sha256;  // of the file's bytes: every record of the run names it
  std::string approver;
  nlohmann::json document;

  // What every record of the run carries: the plan, its hash and who approved it.
  nlohmann::json RecordJson() const;
};

// Reads the plan file. False with `error` when it cannot be read or is no plan.
bool ReadApprovedPlan(const std::string& path, ApprovedPlan& plan, std::string& error);

// The first difference between the plan and what can be checked here, without a controller: the
// job file's bytes, its action and controllers, each project's bytes. Empty when all holds.
std::string PlanDifferenceHere(const ApprovedPlan& plan, const std::string& jobFile, const FleetJob& job);

// The first difference between the plan and what the controllers tell now (`now`: a /PLAN look at
// each, in the job file's order). Empty when all holds.
std::string PlanDifferenceThere(const ApprovedPlan& plan, const FleetJob& job,
                                const std::vector<FleetOutcome>& now);

// A /PLAN look at every controller of the run, `parallel` at a time, changing nothing; each one's
// log goes to the run's folder.
std::vector<FleetOutcome> LookAtControllers(const FleetRunShared& run, int parallel, FleetBoard& board);

}  // namespace corvane
