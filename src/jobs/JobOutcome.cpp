/*
 * Converts a JobOutcome into the name a job record writes, turns such a name back into an outcome,
 * derives an outcome from a failed operation's ending, and maps an outcome to the process exit
 * status.
 */
#include "jobs/JobOutcome.h"

#include "jobs/ExitCodes.h"
#include "jobs/JobResult.h"

namespace corvane {

namespace {

// In the order a name is looked up: a failure before the kinds it also writes as "failed".
constexpr JobOutcome kEveryOutcome[] = {
    JobOutcome::NothingRequested, JobOutcome::Succeeded,    JobOutcome::Differs,       JobOutcome::NoDevice,
    JobOutcome::DeviceNotFound,   JobOutcome::MissingInput, JobOutcome::AccessRefused, JobOutcome::Canceled,
    JobOutcome::Failed,           JobOutcome::NoSpace,
};

}  // namespace

// NoSpace and Failed both write "failed", so a record never names NoSpace.
const char* JobOutcomeName(JobOutcome outcome) {
  switch (outcome) {
    case JobOutcome::NothingRequested:
      return "nothing requested";
    case JobOutcome::Succeeded:
      return "succeeded";
    case JobOutcome::Differs:
      return "differs";
    case JobOutcome::NoDevice:
      return "no device";
    case JobOutcome::DeviceNotFound:
      return "device not found";
    case JobOutcome::MissingInput:
      return "missing input";
    case JobOutcome::AccessRefused:
      return "access refused";
    case JobOutcome::Canceled:
      return "canceled";
    // The records have always written a full disk or card as a failure.
    case JobOutcome::NoSpace:
    case JobOutcome::Failed:
      return "failed";
  }
  // Reached only for a value outside the listed enumerators.
  return "failed";
}

std::optional<JobOutcome> JobOutcomeNamed(std::string_view name) {
  // A linear search in kEveryOutcome order. "failed" finds Failed, which comes before NoSpace, and
  // an unknown or empty name gives nullopt.
  for (JobOutcome outcome : kEveryOutcome)
    if (name == JobOutcomeName(outcome)) return outcome;
  return std::nullopt;
}

JobOutcome OutcomeOfFailedEnding(EndingKind kind) {
  switch (kind) {
    case EndingKind::Canceled:
      return JobOutcome::Canceled;
    case EndingKind::AccessRefused:
      return JobOutcome::AccessRefused;
    case EndingKind::NoDevice:
      return JobOutcome::NoDevice;
    case EndingKind::NoSpace:
      return JobOutcome::NoSpace;
    // These kinds reach here only from an operation that returned failure, so they count as a
    // plain failure.
    case EndingKind::Done:
    case EndingKind::DoneWithWarnings:
    case EndingKind::Differs:
    case EndingKind::Failed:
      return JobOutcome::Failed;
  }
  return JobOutcome::Failed;
}

int JobExitCode(const JobResult& result) {
  switch (result.outcome) {
    case JobOutcome::NothingRequested:
    case JobOutcome::Succeeded:
      return kExitSuccess;
    case JobOutcome::Differs:
      return kExitDiffers;
    case JobOutcome::NoDevice:
      // A missing device counts as a usage error of the command line.
      return kExitUsage;
    case JobOutcome::DeviceNotFound:
      return kExitDeviceNotFound;
    case JobOutcome::MissingInput:
      return kExitNoInput;
    case JobOutcome::AccessRefused:
      return kExitAccess;
    case JobOutcome::Canceled:
      return kExitCanceled;
    case JobOutcome::NoSpace:
    // A full disk or card exits like any failed operation.
    case JobOutcome::Failed:
      return kExitOperationFailed;
  }
  return kExitOperationFailed;
}

}  // namespace corvane
