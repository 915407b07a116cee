/*
 * Turns one command started from the window into a job record. The constructor notes the time, how
 * far the runner's log and warnings already reach, and a copy of the controller. Finish is called
 * once the command returns: it keeps only the log lines and warnings past those marks and settles
 * the outcome and the step's entry. Write and PlantEntry read what Finish set, so both belong
 * after it.
 */
#include "jobs/WindowJob.h"

#include <nlohmann/json.hpp>

#include "jobs/CommandLineRun.h"
#include "jobs/JobPlantRow.h"
#include "jobs/JobRecord.h"
#include "operations/ComparisonRender.h"
#include "operations/OperationRunner.h"

namespace corvane {

// The marks are sizes, not copies: if the log held 40 lines and the command adds 5, Finish keeps
// those 5.
WindowJob::WindowJob(OperationContext& ctx, const DeviceModel* device, std::string step, std::string value)
    : ctx_(ctx),
      step_(std::move(step)),
      value_(std::move(value)),
      started_(ctx.now()),
      firstLine_(ctx.runner.Lines().size()),
      firstWarning_(ctx.runner.Warnings().size()),
      lastOutcome_(ctx.runner.LastOutcomeMessage()) {
  // Finish copies this into the record, so each command starts Untouched rather than carrying an
  // earlier command's state.
  ctx.controllerLeft = ControllerLeft::Untouched;
  // A copy: a load changes the program the tile shows, the record keeps what the job found.
  if (device != nullptr && !device->AddressText().empty()) {
    device_.SetIpAddress(device->AddressText());
    device_.SetCpuType(device->CpuType());
    device_.SetFirmwareVersion(device->FirmwareVersion());
    device_.SetProgramInfo(device->ProgramInfo());
    deviceFound_ = true;
  }
}

void WindowJob::Finish(bool done) {
  ended_ = ctx_.now();
  result_.controllerLeft = ctx_.controllerLeft;
  // A command that logged nothing never reached the controller; one that did and left it halted
  // says so as its last line.
  if (const std::string line = ControllerLeftLogLine(result_.controllerLeft, false);
      !line.empty() && ctx_.runner.Lines().size() > firstLine_)
    ctx_.runner.AddLogLine(line, true);
  // A warnings list shorter than at the start leaves the record's warnings empty rather than
  // reading before its beginning.
  const std::vector<std::string> warnings = ctx_.runner.Warnings();
  if (firstWarning_ <= warnings.size())
    result_.warnings.assign(warnings.begin() + static_cast<std::ptrdiff_t>(firstWarning_), warnings.end());
  std::vector<std::string> lines = ctx_.runner.Lines();
  // The progress window's log holds the session's earlier commands too; a closed session starts anew.
  const std::size_t first = firstLine_ <= lines.size() ? firstLine_ : 0;
  lines_.assign(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end());
  result_.deviceFound = deviceFound_;
  // Only an unfinished command names its step as the one where the job stopped.
  result_.step = done ? "" : step_;
  const std::string message = ctx_.runner.LastOutcomeMessage();
  if (done) {
    // A finished command is Differs when a comparison found differences, else Succeeded; its
    // step's line is the comparison's verdict, or empty without one.
    const bool differs = result_.comparison && result_.comparison->Differs();
    result_.outcome = differs ? JobOutcome::Differs : JobOutcome::Succeeded;
    result_.steps.push_back(
        {step_, result_.outcome, result_.comparison ? VerdictLine(*result_.comparison) : std::string()});
    return;
  }
  const ProgressState state = ctx_.runner.LastOutcomeState();
  // The command counts as having ended here only when it logged something and the runner's last
  // outcome is failed or canceled; with nothing logged, the runner's last ending is not this
  // command's.
  const bool endedNow = !lines_.empty() && (state == psFailed || state == psCanceled);
  if (endedNow) {
    result_.outcome = OutcomeOfLastEnding(ctx_);
    result_.steps.push_back({step_, result_.outcome, message});
  } else {
    result_.outcome = JobOutcome::Canceled;
    result_.steps.push_back({step_, JobOutcome::Canceled, "stopped at a question"});
  }
}

bool WindowJob::Ran() const {
  return !lines_.empty();
}

bool WindowJob::Write(const std::string& dataFolder, std::string& error) const {
  // Rebuilds the settings a console job would have had (one step with its value, the window's
  // port, the address when found), so the record has the console's shape.
  JobSettings job;
  if (deviceFound_) job.addresses = {device_.AddressText()};
  job.steps[step_] = value_;
  job.portText = std::to_string(ctx_.settings.Port());
  job.compareData = compareData_;
  nlohmann::json record = JobRecordJson(job, result_, device_, JobExitCode(result_), started_, ended_);
  record["origin"] = kWindowOrigin;
  record[kRecordLogLines] = RecordLogLines(lines_);
  return AppendJsonLine(dataFolder + kJobRecordFile, record, error);
}

plant::JobEntry WindowJob::PlantEntry() const {
  return MakeJobEntry(kWindowOrigin, result_, device_, JobExitCode(result_), started_, ended_);
}

bool WriteWindowCommandLineRecord(const std::string& dataFolder, const JobSettings& job,
                                  const JobResult& result, const DeviceModel& device, std::time_t started,
                                  std::time_t ended, const std::vector<std::string>& lines,
                                  std::string& error) {
  nlohmann::json record = JobRecordJson(job, result, device, JobExitCode(result), started, ended);
  record["origin"] = kWindowOrigin;
  record[kRecordLogLines] = RecordLogLines(lines);
  return AppendJsonLine(dataFolder + kJobRecordFile, record, error);
}

}  // namespace corvane
