/*
 * Builds test networks by running the ip tool: namespaces, bridges and veth cables between them,
 * and programs started inside a namespace with pipes to their input and output. Each namespace
 * that is created and each process that is started is recorded, so the destructor can end the
 * processes first and then delete the namespaces. Namespace names carry this process's id as a
 * prefix, so test processes running side by side do not collide.
 */
#include "NetnsLab.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

namespace corvane::test {
namespace {

// The pointers borrow the strings' buffers, so `argv` must outlive the result and stay unchanged;
// the trailing null ends the list as exec expects.
std::vector<char*> ArgvOf(const std::vector<std::string>& argv) {
  std::vector<char*> result;
  for (const std::string& arg : argv) result.push_back(const_cast<char*>(arg.c_str()));
  result.push_back(nullptr);
  return result;
}

}  // namespace

int RunCommand(const std::vector<std::string>& argv, std::string* output) {
  int pipeFds[2];
  // With O_CLOEXEC the program keeps only the copies dup2 makes on its standard output and error,
  // because dup2 does not carry the flag over.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  std::vector<char*> args = ArgvOf(argv);
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return -1;
  }
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    execvp(args[0], args.data());
    // Reached only if exec failed; _exit leaves the parent's copied stdio buffers unflushed.
    _exit(127);
  }
  // The parent must drop its write end, or the read loop below would never see end of file.
  close(pipeFds[1]);
  std::array<char, 4096> buffer{};
  ssize_t got;
  // The pipe is drained even when `output` is null, so a talkative program never blocks on a full
  // pipe.
  while ((got = read(pipeFds[0], buffer.data(), buffer.size())) > 0) {
    if (output != nullptr) output->append(buffer.data(), static_cast<std::size_t>(got));
  }
  close(pipeFds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A program killed by a signal gives -1; a program that itself exits with 127 looks the same as
  // one that could not be run.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// For example, pid 4242 gives the prefix "cvdisc4242-", so host "pc" becomes "cvdisc4242-pc".
NetnsLab::NetnsLab() : prefix_("cvdisc" + std::to_string(getpid()) + "-") {}

NetnsLab::~NetnsLab() {
  // Closing a process's input before SIGTERM lets it end on end of input; waitpid then reaps it,
  // so no process is left running when its namespace is deleted.
  for (Process& process : processes_) {
    if (process.input >= 0) close(process.input);
    if (process.output >= 0) close(process.output);
    kill(process.pid, SIGTERM);
    waitpid(process.pid, nullptr, 0);
  }
  // Removing a namespace removes its devices and the far ends of their veth pairs.
  for (const std::string& name : namespaces_) RunCommand({"ip", "netns", "delete", name});
}

bool NetnsLab::Ip(const std::vector<std::string>& arguments, std::string* why) {
  std::vector<std::string> argv{"ip"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string output;
  if (RunCommand(argv, &output) == 0) return true;
  if (why != nullptr) {
    *why = "";
    for (const std::string& a : argv) *why += a + " ";
    *why += "failed: " + output;
  }
  return false;
}

bool NetnsLab::AddNamespace(const std::string& host, std::string* why) {
  // The name is recorded only after it was created, so the destructor deletes only what exists.
  if (!Ip({"netns", "add", Name(host)}, why)) return false;
  namespaces_.push_back(Name(host));
  return true;
}

bool NetnsLab::AddBridge(const std::string& host, const std::string& bridge, std::string* why) {
  return Ip({"-n", Name(host), "link", "add", bridge, "type", "bridge"}, why) &&
         Ip({"-n", Name(host), "link", "set", bridge, "up"}, why);
}

bool NetnsLab::Cable(const std::string& switchHost, const std::string& bridge, const std::string& host,
                     const std::string& device, const std::string& address, std::string* why) {
  // The switch-side port is named after host and device, for example "pc-eth1", so each cable gets
  // its own name.
  const std::string port = host + "-" + device;
  return Ip({"-n", Name(switchHost), "link", "add", port, "type", "veth", "peer", "name", device, "netns",
             Name(host)},
            why) &&
         Ip({"-n", Name(switchHost), "link", "set", port, "master", bridge, "up"}, why) &&
         Ip({"-n", Name(host), "addr", "add", address + "/24", "dev", device}, why) &&
         Ip({"-n", Name(host), "link", "set", device, "up"}, why);
}

bool NetnsLab::Enter(const std::string& host) const {
  // `ip netns add` leaves a file under /run/netns for each namespace; opening it gives the handle
  // setns needs.
  const int fd = open(("/run/netns/" + Name(host)).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // setns changes only the calling thread's network namespace, which is why this is meant for a
  // child that was just forked.
  const bool entered = setns(fd, CLONE_NEWNET) == 0;
  close(fd);
  return entered;
}

bool NetnsLab::Start(const std::string& host, const std::vector<std::string>& argv, int keepFd,
                     Process& process) {
  int input[2];
  int output[2];
  if (pipe2(input, O_CLOEXEC) != 0) return false;
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return false;
  }
  std::vector<char*> args = ArgvOf(argv);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(input[0], STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    // Clearing close-on-exec in the child only lets `keepFd` survive execv under the same number,
    // while the parent's flag stays set.
    if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
    if (!Enter(host)) _exit(126);
    // execv does not search PATH, so argv[0] must be a path to the program.
    execv(args[0], args.data());
    _exit(127);
  }
  // The child's pipe ends are closed before the fork result is checked, so they are released on
  // both paths.
  close(input[0]);
  close(output[1]);
  if (pid < 0) {
    close(input[1]);
    close(output[0]);
    return false;
  }
  process = Process{pid, input[1], output[0]};
  // The recorded copy is what the destructor later closes, signals and reaps.
  processes_.push_back(process);
  return true;
}

}  // namespace corvane::test
