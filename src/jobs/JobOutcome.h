// How a job, or one step of it, ended: the kind the step that ended it reported. Exit statuses, job
// records, metrics, the fleet's summary and the window's colours all read this, never a message.
#pragma once

#include <optional>
#include <string_view>

#include "operations/EndingKind.h"

namespace corvane {

enum class JobOutcome {
  NothingRequested,  // no action was asked for (a found device may still be selected)
  Succeeded,         // every requested step succeeded
  Differs,           // every requested step succeeded, and the comparison found a difference
  NoDevice,          // an action was asked for without a usable /IP ("No device selected!")
  DeviceNotFound,    // nothing answered at an /IP address, or its host name does not resolve
  MissingInput,      // a project file the job names is not there or cannot be read; nothing was sent
  AccessRefused,     // password protection, or a refused login
  Canceled,          // stopped by the user
  NoSpace,           // the disk or the controller's card had no room (exit status and record: failed)
  Failed,            // an operation failed
};

// "succeeded", "failed", ... as the job record writes an outcome.
const char* JobOutcomeName(JobOutcome outcome);
// The outcome a record's name stands for (the first one of that name); nothing for an unknown name.
std::optional<JobOutcome> JobOutcomeNamed(std::string_view name);

// How an operation that returned failure ended, from the kind of its ending: canceled, access
// refused, no device, no space, or failed. An ending that was none (a question declined after an
// earlier operation ended well) is a failure.
JobOutcome OutcomeOfFailedEnding(EndingKind kind);

}  // namespace corvane
