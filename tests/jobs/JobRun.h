// The corvane executable run as a user runs it: in a scratch HOME and current folder, with its
// standard output and error caught and its exit status.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScratchFolder.h"

namespace corvane::test {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scratch HOME and current folder for one run of the executable.
class JobFolder {
 public:
  // Without the final "/".
  std::string path() const { return folder_.Path().substr(0, folder_.Path().size() - 1); }
  std::string Data() const { return folder_.Path() + "Documents/Kelo Utils/Corvane/"; }

 private:
  ScratchFolder folder_{"corvane-job"};
};

struct JobRun {
  int status = -1;
  std::string out, err;
};

// The exit status of a child that could not enter a network namespace of its own.
inline constexpr int kNoOwnNetwork = 125;

// Starts corvane in `folder` (HOME and current folder) with `arguments`; `environment` adds
// variables. `whileRunning` is called with the child's pid while it runs. With `ownNetwork` the
// child runs in a new network namespace with nothing up, not even loopback, so that a name it
// resolves reaches no server (status kNoOwnNetwork where the system allows no such namespace).
inline JobRun Corvane(const JobFolder& folder, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment = {},
                      const std::function<void(pid_t, const std::string& outFile)>& whileRunning = nullptr,
                      bool ownNetwork = false) {
  const std::string outFile = folder.path() + "/stdout.txt";
  const std::string errFile = folder.path() + "/stderr.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    if (ownNetwork && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) _exit(kNoOwnNetwork);
    if (chdir(folder.path().c_str()) != 0) _exit(127);
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    dup2(out, 1);
    dup2(err, 2);
    dup2(in, 0);
    unsetenv("CORVANE_PASSWORD");
    setenv("HOME", folder.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder.path() + "/.config").c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    for (const auto& assignment : environment) putenv(const_cast<char*>(assignment.c_str()));
    std::vector<char*> argv{const_cast<char*>(CORVANE_EXECUTABLE)};
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(CORVANE_EXECUTABLE, argv.data());
    _exit(127);
  }
  if (whileRunning) whileRunning(pid, outFile);
  int raw = 0;
  waitpid(pid, &raw, 0);
  JobRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = ReadAll(outFile);
  run.err = ReadAll(errFile);
  return run;
}

}  // namespace corvane::test
