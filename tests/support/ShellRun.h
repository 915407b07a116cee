// A command run through the shell, as a user types it: its exit status and its standard output.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace corvane {

struct ShellRun {
  int status = -1;
  std::string out;
};

inline ShellRun RunShell(const std::string& command) {
  ShellRun result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int raw = pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

// corvane-probe with `arguments`; what it writes to standard error is in `out` too.
#ifdef PROBE_EXECUTABLE
inline ShellRun RunProbeCommand(const std::string& arguments) {
  return RunShell(std::string(PROBE_EXECUTABLE) + " " + arguments + " 2>&1");
}
#endif

}  // namespace corvane
