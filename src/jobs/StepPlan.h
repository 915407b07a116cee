// What a step's plan function (JobSteps.h) works with when a fleet run's /PLAN looks at one
// controller: the run, the controller and what it told of itself, and where the plan goes. The plan
// functions check what their step needs and say what the run would do, changing nothing.
#pragma once

#include <string>
#include <vector>

#include "base/StringList.h"
#include "discovery/DeviceModel.h"
#include "jobs/FleetOutcome.h"
#include "protocol/SynZebLinkL3.h"

namespace corvane {

struct FleetRunShared;
struct FleetController;

struct StepPlan {
  const FleetRunShared& run;
  const FleetController& controller;
  FleetOutcome& outcome;
  TSynZebLinkL3& com;               // open to the controller, logged in when it needed credentials
  const TPlcInfoStruct& info;       // the controller's program as it told it
  std::vector<std::string>& lines;  // the plan's log
  std::string would;                // what the run would do (the plan function sets it)

  // Whether the controller holds a program.
  bool HasProgram() const;
  // ", then restart COLD" when the run restarts after its step; empty otherwise.
  std::string RestartAfter() const;
  // Not ready: the outcome, the step and the reason in the plan and its log. Returns false.
  bool Fail(JobOutcome kind, const char* step, const std::string& reason);
  // Whether the controller's project can be read, with its program files and its memory-card
  // files; not: Fail.
  bool CanReadProject(const char* step, StringList* programs = nullptr, StringList* cardFiles = nullptr);
  // Whether a memory card is in, read as the run's transfer reads it; a card that cannot be read
  // (or reports a fault the run would stop at): Fail.
  bool ReadCard(const char* step, bool& present);
};

// The plan functions of the steps that check anything.
bool PlanBackup(StepPlan& plan);
bool PlanCompare(StepPlan& plan);
bool PlanLoad(StepPlan& plan);
bool PlanFlash(StepPlan& plan);
bool PlanClock(StepPlan& plan);
bool PlanRestart(StepPlan& plan);

}  // namespace corvane
