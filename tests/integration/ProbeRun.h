// corvane-probe run as a user runs it, through the shell: its exit status and what it printed
// (standard output and error together).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace corvane {

struct ProbeRun {
  int status = -1;
  std::string out;
};

inline ProbeRun RunProbeCommand(const std::string& arguments) {
  const std::string command = std::string(PROBE_EXECUTABLE) + " " + arguments + " 2>&1";
  ProbeRun result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int raw = pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

}  // namespace corvane
