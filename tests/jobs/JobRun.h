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
  const std::string home = folder.path();
  // Everything the child needs is made before the fork: the simulator's threads may hold the
  // allocator's lock at that moment, and a child that allocates then waits for it forever.
  // The test's own variables first, then the scratch HOME, then this process's environment, each
  // variable once; the password variable and the documents folder never pass from here.
  std::vector<std::string> variables(environment);
  const auto setHere = [&variables](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    if (name == "CORVANE_PASSWORD=" || name == "XDG_DOCUMENTS_DIR=") return true;
    for (const auto& v : variables)
      if (v.compare(0, name.size(), name) == 0) return true;
    return false;
  };
  for (const std::string& entry : {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config"})
    if (!setHere(entry)) variables.push_back(entry);
  for (char** e = environ; *e != nullptr; ++e)
    if (!setHere(*e)) variables.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(CORVANE_EXECUTABLE)};
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    // Only calls that allocate nothing from here on.
    if (ownNetwork && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) _exit(kNoOwnNetwork);
    if (chdir(home.c_str()) != 0) _exit(127);
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    dup2(out, 1);
    dup2(err, 2);
    dup2(in, 0);
    execve(CORVANE_EXECUTABLE, argv.data(), envp.data());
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
