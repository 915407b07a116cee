/*
 * Turns protocol progress callbacks and archive events into log lines and progress-bar positions
 * on the runner. The protocol handler opens a log line at phase 0, moves the bar by the summed
 * byte counts at phase 1, and appends " Ok" to that line at phase 3. The archive handler opens one
 * line per file and closes the previous line with " Ok" when the next file begins or the batch
 * ends.
 */
#include "operations/TransferProgress.h"

#include <cinttypes>
#include <cstdio>

#include "operations/OperationRunner.h"

namespace corvane {
namespace {

const char* OperationText(int operation) {
  switch (operation) {
    case 2:
      return "READING DATA FROM PLC MEMORY: ";
    case 3:
      return "WRITING DATA TO PLC MEMORY: ";
    case 11:
      return "READING DATA FROM PLC SCRATCHPAD: ";
    case 12:
      return "WRITING DATA TO PLC SCRATCHPAD: ";
    case 40:
      return "PLC FILE TRANSFER: ";
    default:
      return "UNKNOWN PLC OPERATION: ";
  }
}

// Keeps int64 totals within the int range the runner's bar takes, so a count above 2147483647
// shows as that maximum instead of wrapping.
int ClampToInt(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int>(value);
}

}  // namespace

void PlcProgressHandler::OnPlcProgress(int operation, int phase, uint32_t value, const char* name) {
  switch (phase) {
    case 0: {
      total_ = value;
      char size[32];
      std::snprintf(size, sizeof size, "%ld", static_cast<long>(value));
      line_ = runner_.AddLogLine(
          std::string(OperationText(operation)) + (name ? name : "") + " (" + size + " B)...", true);
      break;
    }
    case 1:
      sum_ += value;
      runner_.SetProgressMax(ClampToInt(total_));
      runner_.SetProgressPosition(ClampToInt(sum_));
      break;
    case 3:
      total_ = 0;
      sum_ = 0;
      if (line_ >= 0) runner_.AddLogLine(" Ok", false, line_);
      break;
    default:
      break;
  }
}

void ArchiveProgressHandler::OnEvent(ArchiveEvent kind, const std::string& name, int64_t value) {
  switch (kind) {
    case ArchiveEvent::FileBegins:
      ++counter_;
      if (line_ != -1 && counter_ > 0) runner_.AddLogLine(" Ok", false, line_);
      runner_.SetProgressMax(ClampToInt(totalFiles_));
      runner_.SetProgressPosition(counter_);
      line_ = runner_.AddLogLine(fileText_ + name + "...", true);
      break;
    case ArchiveEvent::Bytes:
      byteSum_ += value;
      break;
    case ArchiveEvent::BatchEnd:
      if (line_ != -1 && counter_ > 0) runner_.AddLogLine(" Ok", false, line_);
      counter_ = 0;
      totalFiles_ = 0;
      byteSum_ = 0;
      totalSize_ = 0;
      line_ = -1;
      if (cleaning_) runner_.AddLogLine("CLEANING...", true);
      break;
    case ArchiveEvent::FileCount: {
      totalFiles_ = value;
      // counter_ starts at -1 so that the first FileBegins brings it to 0, and the `counter_ > 0`
      // test then adds no " Ok" for a file that has not run. For example, FileCount 3 followed by
      // three FileBegins gives bar positions 0, 1 and 2.
      counter_ = -1;
      runner_.SetProgressMax(ClampToInt(value));
      runner_.SetProgressPosition(-1);
      char text[32];
      std::snprintf(text, sizeof text, "%i", ClampToInt(value));
      runner_.AddLogLine(std::string("TOTAL FILES: ") + text, true);
      break;
    }
    case ArchiveEvent::TotalBytes: {
      totalSize_ = value;
      byteSum_ = 0;
      char text[32];
      std::snprintf(text, sizeof text, "%i", ClampToInt(value));
      runner_.AddLogLine(std::string("TOTAL SIZE: ") + text + " B", true);
      break;
    }
  }
}

}  // namespace corvane
