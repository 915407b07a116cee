// /PLAN: one controller looked at and the action checked against it, without changing anything.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "discovery/ControllerRequests.h"
#include "discovery/DeviceTileData.h"
#include "discovery/LineQuery.h"
#include "discovery/QueryAddress.h"
#include "jobs/CommandLineRun.h"
#include "jobs/ExitCodes.h"
#include "jobs/FleetControllerJob.h"
#include "jobs/FleetControllerLog.h"
#include "jobs/FleetRecord.h"
#include "jobs/JobSteps.h"
#include "jobs/SecretMemory.h"
#include "jobs/StepPlan.h"
#include "operations/AccessLoop.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class Planner {
 public:
  Planner(const FleetRunShared& run, const FleetController& controller, FleetBoard& board, std::size_t row)
      : run_(run), c_(controller), board_(board), row_(row) {}

  // True when the controller is ready for the action; `outcome` says what the run would do or why not.
  bool Plan(FleetOutcome& outcome) {
    if (!c_.passwordMissing.empty())
      return Fail(outcome, JobOutcome::AccessRefused, kStepLogin, "needs a password: " + c_.passwordMissing);
    board_.SetState(row_, "Searching...");
    TDiscoveredPLC answer;
    com_.RequestChannel = c_.channel;
    // A controller on a line of its own is asked on its line; the others are searched by address.
    const bool answered = c_.channel.Addressed()
                              ? QueryAddress(c_.address, c_.port, answer, c_.timeoutMs, {}) >= kQueryFound
                              : QueryLine(com_, c_.port, c_.timeoutMs, answer) == kLineFound;
    if (!answered)
      return Fail(outcome, JobOutcome::DeviceNotFound, kStepSearch, "no controller answered at " + c_.Key());
    board_.SetState(row_, "Reading...");
    outcome.job.deviceFound = true;
    bool found = false;
    const auto readDevice = [&] {
      const int read = FillDeviceModel(device_, answer, com_, c_.port, c_.timeoutMs);
      // Once, before any login.
      if (!found) Log("FOUND " + device_.CpuType() + " FW" + device_.FirmwareVersion() + " AT " + c_.Key());
      found = true;
      return read;
    };
    PlanAccess desk(*this, outcome);
    // The plan never asks; the password copy goes when the plan does.
    Access access{false, {c_.user, c_.password}};
    SecretHold secret(false);
    secret.WipeAtEnd(access.credentials.password);
    int read = kRequestOk;
    if (AccessLoop(desk, access).Send(readDevice, read) != AccessEnd::Answered) return false;
    if (read != kRequestOk)
      return Fail(outcome, JobOutcome::Failed, kStepSearch,
                  "cannot read the controller's program information (" + std::to_string(read) + ")");
    const TPlcInfoStruct info = device_.ProgramInfo();
    // The series is part of the controller's fingerprint in an approved plan.
    outcome.series = com_.SeriesLetter();
    const bool program = info.programName != kNoProgramName;
    Log("PROGRAM: " + (program ? info.programName + " " + info.programVersion : std::string("none")) +
        (info.running ? ", RUNNING" : ", HALTED") +
        (info.cardPresent ? ", CARD " + std::to_string(info.cardSizeKB) + " KB" : ", NO CARD"));

    board_.SetState(row_, "Checking...");
    // The checks of the action's step; a step without checks of its own is only named.
    StepPlan plan{run_, c_, outcome, com_, info, lines_, {}};
    if (run_.job.action->plan) {
      if (!run_.job.action->plan(plan)) return false;
    } else {
      plan.would = FleetActionName(run_.job.action) + plan.RestartAfter();
    }
    outcome.plan = plan.would;
    Log("WOULD " + plan.would);
    return true;
  }

  const std::vector<std::string>& Lines() const { return lines_; }
  const DeviceModel& Device() const { return device_; }

 private:
  // The access loop told in the plan's words. With nobody to ask, the plan logs in with whatever the
  // job file gives, a user name or a password alone too.
  class PlanAccess : public AccessDesk {
   public:
    PlanAccess(Planner& planner, FleetOutcome& outcome) : p_(planner), outcome_(outcome) {}
    bool AskCredentials(LoginCredentials&) override { return false; }
    int LogIn(const LoginCredentials& use, bool& granted) override {
      return LoginToPlc(p_.com_, p_.c_.address, p_.c_.port, p_.c_.timeoutMs, use.user, use.password, granted);
    }
    void NoCredentials() override {
      p_.Fail(outcome_, JobOutcome::AccessRefused, kStepSearch,
              "password protected, and the job file gives no credentials for it");
    }
    void LoginFailed() override { p_.Fail(outcome_, JobOutcome::Failed, kStepLogin, "the login failed"); }
    void Denied(bool) override {
      p_.Fail(outcome_, JobOutcome::AccessRefused, kStepLogin, "access denied: wrong user name or password");
    }
    bool Granted() override {
      p_.Log("LOGIN GRANTED");
      return true;
    }
    void StillRefused() override { p_.Log(kAccessStillRefused); }
    bool LogsInWithPartCredentials() const override { return true; }

   private:
    Planner& p_;
    FleetOutcome& outcome_;
  };

  bool Fail(FleetOutcome& outcome, JobOutcome kind, const char* step, const std::string& reason) {
    outcome.job.EndAt(kind, step);
    outcome.reason = reason;
    Log("NOT READY: " + reason);
    return false;
  }

  void Log(const std::string& text) { lines_.push_back(text); }

  const FleetRunShared& run_;
  const FleetController& c_;
  FleetBoard& board_;
  std::size_t row_;
  TSynZebLinkL3 com_;
  DeviceModel device_;
  std::vector<std::string> lines_;
};

}  // namespace

FleetOutcome PlanFleetController(const FleetRunShared& run, const FleetController& controller,
                                 FleetBoard& board, std::size_t row, nlohmann::json& line) {
  FleetOutcome outcome;
  outcome.log = ControllerLogPath(run, controller);
  outcome.started = std::time(nullptr);
  Planner planner(run, controller, board, row);
  const bool ready = planner.Plan(outcome);
  outcome.ended = std::time(nullptr);
  outcome.status = ready ? FleetStatus::Succeeded : FleetStatus::Failed;
  if (ready) outcome.job.outcome = JobOutcome::Succeeded;
  outcome.exitCode = JobExitCode(outcome.job);
  outcome.device = planner.Device().State();
  std::string error;
  if (!WriteControllerLog(outcome.log, controller, run.job.action, planner.Lines(), {}, outcome, error))
    board.Message("corvane: " + error);
  // A PIZ project is listed through a copy in the controller's folder; the plan keeps nothing.
  std::error_code ignored;
  fs::remove_all(ControllerFolder(run, controller), ignored);
  line = FleetResultLine(controller, run.job.action, ControllerJobSettings(run, controller), planner.Device(),
                         outcome, true);
  return outcome;
}

}  // namespace corvane
