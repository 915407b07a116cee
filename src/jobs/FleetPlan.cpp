// /PLAN: one controller looked at and the action checked against it, without changing anything.
#include <filesystem>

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
#include "projects/KeloError.h"
#include "projects/KeloProject.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

std::string NameOnly(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class Planner {
 public:
  Planner(const FleetRunShared& run, const FleetController& controller, FleetBoard& board, std::size_t row)
      : run_(run), c_(controller), board_(board), row_(row) {}

  // True when the controller is ready for the action; `outcome` says what the run would do or why not.
  bool Plan(FleetOutcome& outcome) {
    board_.SetState(row_, "Searching...");
    TDiscoveredPLC answer;
    com_.RequestChannel = c_.channel;
    // A controller on a line of its own is asked on its line; the others are searched by address.
    const bool found = c_.channel.Addressed()
                           ? QueryAddress(c_.address, c_.port, answer, c_.timeoutMs, {}) >= kQueryFound
                           : QueryLine(com_, c_.port, c_.timeoutMs, answer) == kLineFound;
    if (!found)
      return Fail(outcome, JobOutcome::DeviceNotFound, "search", "no controller answered at " + c_.Key());
    board_.SetState(row_, "Reading...");
    outcome.job.deviceFound = true;
    int read = FillDeviceModel(device_, answer, com_, c_.port, c_.timeoutMs);
    Log("FOUND " + device_.CpuType() + " FW" + device_.FirmwareVersion() + " AT " + c_.Key());
    if (read == kRequestAccessDenied) {
      if (c_.user.empty() && c_.password.empty())
        return Fail(outcome, JobOutcome::AccessRefused, "search",
                    "password protected, and the job file gives no credentials for it");
      bool granted = false;
      if (LoginToPlc(com_, c_.address, c_.port, c_.timeoutMs, c_.user, c_.password, granted) != kRequestOk)
        return Fail(outcome, JobOutcome::Failed, "login", "the login failed");
      if (!granted)
        return Fail(outcome, JobOutcome::AccessRefused, "login",
                    "access denied: wrong user name or password");
      Log("LOGIN GRANTED");
      read = FillDeviceModel(device_, answer, com_, c_.port, c_.timeoutMs);
    }
    if (read != kRequestOk)
      return Fail(outcome, JobOutcome::Failed, "search",
                  "cannot read the controller's program information (" + std::to_string(read) + ")");
    const TPlcInfoStruct info = device_.ProgramInfo();
    const bool program = info.programName != kNoProgramName;
    Log("PROGRAM: " + (program ? info.programName + " " + info.programVersion : std::string("none")) +
        (info.running ? ", RUNNING" : ", HALTED") +
        (info.cardPresent ? ", CARD " + std::to_string(info.cardSizeKB) + " KB" : ", NO CARD"));

    board_.SetState(row_, "Checking...");
    const std::string restart = run_.job.restart
                                    ? std::string(", then restart ") + RestartKindWord(run_.job.restartKind)
                                    : std::string();
    std::string would;
    // The checks of each action; a step without checks of its own is only named.
    const std::string action = run_.job.action->name;
    if (action == "backup") {
      would = "back up " +
              (program ? info.programName + " " + info.programVersion : std::string("(no program)")) +
              (info.cardPresent ? " with its memory card" : "");
    } else if (action == "load") {
      if (!CheckProject(outcome, would)) return false;
      would += restart;
    } else if (action == "clock") {
      would = "set the clock from this computer's";
    } else if (action == "restart") {
      if (!program)
        return Fail(outcome, JobOutcome::Failed, "restart", "the controller holds no program to run");
      would = std::string("restart ") + RestartKindWord(run_.job.restartKind) + " (now " +
              (info.running ? "running" : "halted") + ")";
    } else if (action == "flash") {
      if (!program)
        return Fail(outcome, JobOutcome::Failed, "flash", "the controller holds no program to flash");
      bool enabled = false;
      if (ReadEepromState(com_, c_.address, c_.port, c_.timeoutMs, enabled) != kRequestOk)
        return Fail(outcome, JobOutcome::Failed, "flash", "cannot read the EEPROM state");
      would = std::string("halt and flash the EEPROM with ") + info.programName + " (EEPROM " +
              (enabled ? "enabled" : "disabled, would be enabled") + ")";
    } else if (action == "compare") {
      if (!CanReadProject(outcome, "compare")) return false;
      // Reading changes nothing, and a program of another series is a difference the run reports.
      would = "read the controller and compare it with " + NameOnly(c_.project) +
              (run_.job.compareData ? " (registers and databox included)" : "");
    } else {
      would = FleetActionName(run_.job.action) + restart;
    }
    outcome.plan = would;
    Log("WOULD " + would);
    return true;
  }

  const std::vector<std::string>& Lines() const { return lines_; }
  const DeviceModel& Device() const { return device_; }

 private:
  bool CanReadProject(FleetOutcome& outcome, const char* step, StringList* programs = nullptr) {
    TKeloProject project(ControllerFolder(run_, c_));
    project.SetFileName(c_.project);
    try {
      const StringList found = project.ProgramFiles();
      if (programs) *programs = found;
    } catch (const KeloError& error) {
      return Fail(outcome, JobOutcome::Failed, step,
                  "cannot read the project " + c_.project + ": " + error.what());
    }
    return true;
  }

  // The project's program against this controller's series, with the very check the load makes.
  bool CheckProject(FleetOutcome& outcome, std::string& would) {
    StringList programs;
    if (!CanReadProject(outcome, "load", &programs)) return false;
    would = "load " + NameOnly(c_.project);
    if (run_.job.dataOnly) {
      would += " (its data alone; the controller keeps its program)";
      return true;
    }
    if (programs.empty()) {
      would += " (it holds no program; the rest of the project would be sent)";
      return true;
    }
    bool fits = false;
    const int checked =
        CheckProgramFileSeries(com_, c_.address, c_.port, c_.timeoutMs, programs.front(), fits);
    if (checked != kRequestOk)
      return Fail(outcome, JobOutcome::Failed, "load",
                  "cannot read the controller's series (" + std::to_string(checked) + ")");
    // The load takes the first of the project's programs, and only that one.
    const std::string& program = programs.front();
    if (!fits)
      return Fail(outcome, JobOutcome::Failed, "load",
                  "the project's program " + NameOnly(programs.front()) +
                      " does not fit this controller (series " + std::string(1, com_.SeriesLetter()) +
                      " takes " + ProgramFileExtension(com_.SeriesLetter()) +
                      " files); the load would stop before the halt unless \"dataOnly\" says its data alone "
                      "is meant");
    would += " (program " + NameOnly(program) + ")";
    return true;
  }

  bool Fail(FleetOutcome& outcome, JobOutcome kind, const char* step, const std::string& reason) {
    outcome.job.outcome = kind;
    outcome.job.step = step;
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
