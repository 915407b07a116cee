#pragma once
// Network namespaces made for one test: created with `ip netns add` under names unique to this process,
// wired with veth pairs and bridges, and removed again (with every process started in them) when the
// lab goes out of scope, whether the test passed or not.

#include <sys/types.h>

#include <string>
#include <vector>

namespace corvane::test {

// Runs a program (searched in PATH) and returns its exit status, -1 if it could not run. Standard
// output and error go to `output` when given.
int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr);

class NetnsLab {
 public:
  NetnsLab();
  NetnsLab(const NetnsLab&) = delete;
  NetnsLab& operator=(const NetnsLab&) = delete;
  ~NetnsLab();

  // The system name of the lab's namespace `host`.
  std::string Name(const std::string& host) const { return prefix_ + host; }

  bool AddNamespace(const std::string& host, std::string* why);
  bool AddBridge(const std::string& host, const std::string& bridge, std::string* why);
  // A veth pair from a port of `bridge` (in `switchHost`) to `device` in `host`, with `address`/24, both up.
  bool Cable(const std::string& switchHost, const std::string& bridge, const std::string& host,
             const std::string& device, const std::string& address, std::string* why);

  // Enters the namespace of `host` in the calling process (for a child that was just forked).
  bool Enter(const std::string& host) const;

  struct Process {
    pid_t pid = -1;
    int input = -1;   // closing it asks the process to end
    int output = -1;  // its standard output
  };
  // Starts `argv` inside `host`. `keepFd` stays open in the process under the same number.
  bool Start(const std::string& host, const std::vector<std::string>& argv, int keepFd, Process& process);

 private:
  bool Ip(const std::vector<std::string>& arguments, std::string* why);

  std::string prefix_;
  std::vector<std::string> namespaces_;
  std::vector<Process> processes_;
};

}  // namespace corvane::test
