// A failure of corvane-archive that carries its exit status (ExitCodes.h), and the status that
// an error of the project and history code stands for.
#pragma once

#include <stdexcept>
#include <string>

namespace corvane::archive_tool {

class ToolError : public std::runtime_error {
 public:
  ToolError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int Status() const noexcept { return status_; }

 private:
  int status_;
};

// A wrong command or argument: one line that names the mistake, exit status 64.
ToolError UsageError(const std::string& message);

// Throws ToolError(kExitNoInput) naming `path` unless it exists and can be read.
void RequireInput(const std::string& path);

// The exit status of an error that the project or history code raised, by what it says: an
// unusable archive 65, a missing input 66, an output that cannot be made 73, a read or write that
// failed on the way 74; 1 for anything else.
int ExitStatusOfError(const std::string& message);

}  // namespace corvane::archive_tool
