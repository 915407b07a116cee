// A command started from the window (backup, load, flash, set clock, restart, compare) recorded in
// JOBS.JSONL as a console job records itself: the same fields, one step, the log lines it wrote,
// and "origin": "window".
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "discovery/DeviceModel.h"
#include "jobs/JobResult.h"
#include "jobs/JobSettings.h"
#include "operations/OperationContext.h"
#include "plant/JobEntry.h"

namespace corvane {

inline constexpr const char* kWindowOrigin = "window";

class WindowJob {
 public:
  // Notes the start: the time, the controller as the command found it and where the log stands.
  // `step` is a step's name (JobSteps.h); `value` its option's value (the project, the restart word).
  WindowJob(OperationContext& ctx, const DeviceModel* device, std::string step, std::string value = "");
  WindowJob(const WindowJob&) = delete;
  WindowJob& operator=(const WindowJob&) = delete;

  // What the command found beyond its outcome (an archive, a comparison, a verification).
  JobResult& Result() { return result_; }
  // A comparison that counted registers and databox in its verdict says so in its record.
  void SetCompareData(bool counted) { compareData_ = counted; }
  // After the command, whether it ran to its end. A failure takes its outcome from the runner's
  // last ending; a command that returned without one was stopped at a question (canceled). A
  // command that left the controller halted ends its log with a line that says so.
  void Finish(bool done);
  // Whether the command wrote anything to the log: one declined at its first question never
  // reached the controller and leaves no record.
  bool Ran() const;
  // Appends the record to the data folder's JOBS.JSONL. False with `error` set when it could not.
  bool Write(const std::string& dataFolder, std::string& error) const;
  // The job as the plant inventory records it on the controller's row.
  plant::JobEntry PlantEntry() const;

 private:
  OperationContext& ctx_;
  std::string step_, value_;
  std::time_t started_;
  std::time_t ended_ = 0;
  std::size_t firstLine_;
  std::size_t firstWarning_;
  std::vector<std::string> lines_;
  std::string lastOutcome_;
  DeviceModel device_;
  bool deviceFound_ = false;
  bool compareData_ = false;
  JobResult result_;
};

// A command-line job the window ran (corvane /IP ... with a display): recorded as the console records
// its jobs, with the log lines it wrote and "origin": "window". False with `error` set when the
// record could not be appended to the data folder's JOBS.JSONL.
bool WriteWindowCommandLineRecord(const std::string& dataFolder, const JobSettings& job,
                                  const JobResult& result, const DeviceModel& device, std::time_t started,
                                  std::time_t ended, const std::vector<std::string>& lines,
                                  std::string& error);

}  // namespace corvane
