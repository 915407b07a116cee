/*
 * Turns the run state a job leaves the controller in into the texts that report it: a job record's
 * key, an upper-case log line and a lower-case sentence for a console or window. Only Halted and
 * Unknown produce text, and the two wording functions test in the same order, so a change to one
 * needs the same change in the other.
 */
#include "operations/ControllerLeft.h"

namespace corvane {

const char* ControllerLeftName(ControllerLeft left) {
  switch (left) {
    case ControllerLeft::Untouched:
      return nullptr;
    case ControllerLeft::Running:
      return "running";
    case ControllerLeft::Halted:
      return "halted";
    case ControllerLeft::Unknown:
      return "unknown";
  }
  // Reached only by a value outside the four enumerators, which then writes no key, like
  // Untouched.
  return nullptr;
}

bool MayBeLeftHalted(ControllerLeft left) {
  return left == ControllerLeft::Halted || left == ControllerLeft::Unknown;
}

std::string ControllerLeftLogLine(ControllerLeft left, bool restartSkipped) {
  if (left == ControllerLeft::Unknown) return "THE PLC MAY BE LEFT HALTED: ITS RUN STATE WAS NOT CONFIRMED";
  if (left != ControllerLeft::Halted) return {};
  return restartSkipped ? "THE PLC IS LEFT HALTED: THE JOB ENDED BEFORE ITS RESTART"
                        : "THE PLC IS LEFT HALTED: IT RUNS AGAIN ONLY WHEN RESTARTED";
}

std::string ControllerLeftSentence(ControllerLeft left, bool restartSkipped) {
  if (left == ControllerLeft::Unknown)
    return "the controller may be left halted: its run state was not confirmed";
  if (left != ControllerLeft::Halted) return {};
  return restartSkipped ? "the controller is left halted: the job ended before its restart"
                        : "the controller is left halted: it runs again only when restarted";
}

}  // namespace corvane
