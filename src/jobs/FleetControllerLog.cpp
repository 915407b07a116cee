/*
 * Writes one controller's log file in the run folder and builds the one-line reason a failed job
 * gives. WriteControllerLog puts the whole text together in memory (heading, session lines,
 * captured messages, result line) and writes it in one go. FailureReason joins the failing step,
 * the ending's message and the last informative log line, using Text to strip each line's prefix
 * and Telling to skip rules, repeats and banners.
 */
#include "jobs/FleetControllerLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "operations/OperationRunner.h"
#include "operations/PrintableText.h"

namespace corvane {
namespace {

// A log line without its prefix (thread, date and time up to " >> ").
std::string Text(const std::string& line) {
  // A line without " >> " is kept whole; the 4 skips the marker itself, so "T1 10:00 >> UPLOADING"
  // gives "UPLOADING".
  const std::size_t mark = line.find(" >> ");
  return mark == std::string::npos ? line : line.substr(mark + 4);
}

// Rule lines, the process-finished line, a repeat of the ending's message and "*****" banners such
// as NOT RESTORED add nothing to the reason.
bool Telling(const std::string& text, const std::string& message) {
  if (text.empty() || text == message || text == kRuleLine || text == kShortRuleLine ||
      text == kProcessFinished)
    return false;
  return text.rfind("*****", 0) != 0;
}

}  // namespace

bool WriteControllerLog(const std::string& path, const FleetController& controller, FleetAction action,
                        const std::vector<std::string>& lines, const std::string& messages,
                        const FleetOutcome& outcome, std::string& error) {
  std::string text = "corvane fleet run: " + std::string(FleetActionName(action)) + " of " +
                     PrintableText(controller.name) + " (" + controller.Key() + "), started " +
                     UtcTimeText(outcome.started) + "\n";
  for (const auto& line : lines) text += line + "\n";
  if (!messages.empty()) {
    text += "Messages of the job (nothing was asked):\n" + PrintableLines(messages);
    // The result line must start on its own line, whatever the messages end with.
    if (text.back() != '\n') text += '\n';
  }
  text += "Result: " + std::string(FleetStatusName(outcome.status));
  if (!outcome.reason.empty()) text += ": " + PrintableText(outcome.reason);
  if (!outcome.plan.empty()) text += ": " + PrintableText(outcome.plan);
  text += ", ended " + UtcTimeText(outcome.ended) + "\n";

  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) {
    error = "cannot create the log " + path + ": " + std::strerror(errno);
    return false;
  }
  std::fwrite(text.data(), 1, text.size(), file);
  // A write error, or a failure at fclose (where buffered text is flushed), both count as the log
  // not written.
  const bool written = std::ferror(file) == 0;
  if (std::fclose(file) != 0 || !written) {
    error = "cannot write the log " + path;
    return false;
  }
  return true;
}

std::string FailureReason(const JobResult& result, const FleetController& controller,
                          const std::string& message, const std::vector<std::string>& lines) {
  // Here only where nothing answered is told, with no step and no log line.
  if (result.outcome == JobOutcome::DeviceNotFound) return "no controller answered at " + controller.Key();
  std::string reason = result.step.empty() ? std::string() : result.step + ": ";
  reason += message.empty() ? (result.outcome == JobOutcome::Canceled ? "canceled" : "failed") : message;
  // The search runs from the newest line back, so the reason gets the nearest telling line before
  // the ending, and at most one.
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    const std::string text = Text(*line);
    if (Telling(text, message)) {
      reason += " (" + text + ")";
      break;
    }
  }
  return reason;
}

}  // namespace corvane
