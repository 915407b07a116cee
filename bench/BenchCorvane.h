#pragma once
// Runs the corvane executable as a technician does: its own HOME and current folder, output into
// files there. The wall time is what the user waits for, all pauses included.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"

namespace bench {

struct CorvaneRun {
  int status = -1;
  double seconds = 0;
  long peakKiB = 0;
};

inline CorvaneRun RunCorvane(const std::string& executable, const std::string& home,
                             const std::vector<std::string>& arguments) {
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(home.c_str()) != 0) ::_exit(127);
    const int out = ::open((home + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open((home + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::unsetenv("XDG_DOCUMENTS_DIR");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    std::vector<char*> argv{const_cast<char*>(executable.c_str())};
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(executable.c_str(), argv.data());
    ::_exit(127);
  }
  int raw = 0;
  rusage usage{};
  ::wait4(pid, &raw, 0, &usage);
  CorvaneRun run;
  run.seconds = Seconds(start);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.peakKiB = usage.ru_maxrss;
  return run;
}

}  // namespace bench
