#pragma once
// The run state a job leaves the controller in, as far as the job knows it. A load or a flash halts
// the controller and only a restart sets it running again; a job that ends between the two must
// say so, in its log, its record and its ending, or a halted plant looks like a finished job.
#include <string>

namespace corvane {

enum class ControllerLeft {
  Untouched,  // nothing the job sent changed the run state
  Running,    // a restart (or RUN) the controller confirmed
  Halted,     // a halt the controller confirmed, and no restart since
  Unknown,    // a halt or restart sent and not confirmed, or a halted controller that stopped answering
};

// "running", "halted", "unknown" as a job record writes it; nullptr for Untouched (no key).
const char* ControllerLeftName(ControllerLeft left);

// Whether the controller is (or may be) left halted: Halted or Unknown.
bool MayBeLeftHalted(ControllerLeft left);

// The log line that ends a job which leaves the controller halted or unsure; empty otherwise.
// `restartSkipped`: the job asked for a restart that it never reached.
std::string ControllerLeftLogLine(ControllerLeft left, bool restartSkipped);

// The same as a sentence for a console's last line or a window ("the controller is left halted:
// ..."); empty when there is nothing to say.
std::string ControllerLeftSentence(ControllerLeft left, bool restartSkipped);

// The log line of a controller that no longer answers after the job halted it.
inline constexpr const char* kStoppedAnsweringAfterHalt =
    "THE PLC STOPPED ANSWERING AFTER THE HALT: IT MAY BE LEFT HALTED";

}  // namespace corvane
