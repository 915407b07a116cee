/*
 * Asks the user's configured git credential helpers for a username and password by running each
 * one as a child shell process. HelperCommand and HelperEnvironment decide what the child runs and
 * with which environment, CredentialRequest writes what it reads, AskHelper spawns it and collects
 * its answer within a deadline, and ParseCredentialAnswer turns that answer into a credential. The
 * set of secret variable names is shared process-wide and guarded by one mutex, so KeepFromHelpers
 * may run while a helper's environment is being built.
 */
#include "history/CredentialHelper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>

extern char** environ;

namespace corvane::history {
namespace {

// The shell command git would run for a configured helper.
std::string HelperCommand(const std::string& helper) {
  // "!" marks shell text run as written and a leading "/" an absolute program; anything else names
  // git-credential-<name>, so "cache --timeout 60" runs "git-credential-cache --timeout 60 get".
  if (!helper.empty() && helper[0] == '!') return helper.substr(1) + " get";
  if (!helper.empty() && helper[0] == '/') return helper + " get";
  return "git-credential-" + helper + " get";
}

// Helpers named without a path live in git's own program folder, as with git.
std::string HelperPath() {
  const char* path = std::getenv("PATH");
  // Git's program folder is searched after the caller's PATH, so a program of the same name on
  // PATH is found first.
  std::string search = path != nullptr ? path : "/usr/bin:/bin";
  const char* gitPrograms = std::getenv("GIT_EXEC_PATH");
  search += ':';
  search += gitPrograms != nullptr ? gitPrograms : "/usr/lib/git-core";
  return search;
}

std::mutex secretsMutex;
std::set<std::string>& SecretVariables() {
  static std::set<std::string> names{kControllerPasswordVariable};
  return names;
}

bool HoldsSecret(const std::string& entry) {
  const std::lock_guard lock(secretsMutex);
  // Compares only the name before "=", so a variable whose value merely contains a secret's name
  // is kept.
  return SecretVariables().count(entry.substr(0, entry.find('='))) != 0;
}

// Closes its descriptor when it goes out of scope, so each early return below releases what was
// opened; setting fd to -1 takes closing out of its hands.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

void KeepFromHelpers(const std::string& variable) {
  const std::lock_guard lock(secretsMutex);
  SecretVariables().insert(variable);
}

std::vector<std::string> HelperEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Both variables are dropped here and set anew at the end, so the child gets exactly one of
    // each.
    if (entry.rfind("PATH=", 0) == 0 || entry.rfind("GIT_TERMINAL_PROMPT=", 0) == 0) continue;
    if (HoldsSecret(entry)) continue;
    env.push_back(entry);
  }
  std::string path = "PATH=";  // appended: GCC 12 warns falsely on "PATH=" + string (-Wrestrict)
  path += HelperPath();
  env.push_back(path);
  // A helper must not stop an unattended run to ask on a terminal.
  env.push_back("GIT_TERMINAL_PROMPT=0");
  return env;
}

std::string CredentialRequest(const std::string& url, const std::string& user) {
  std::string protocol, host, path;
  const std::size_t scheme = url.find("://");
  std::string rest = url;
  if (scheme != std::string::npos) {
    protocol = url.substr(0, scheme);
    rest = url.substr(scheme + 3);
  }
  const std::size_t slash = rest.find('/');
  host = rest.substr(0, slash);
  if (slash != std::string::npos) path = rest.substr(slash + 1);
  const std::size_t at = host.rfind('@');
  if (at != std::string::npos) host = host.substr(at + 1);  // the user comes separately, a password never
  std::string request = "protocol=" + protocol + "\nhost=" + host + "\n";
  if (!path.empty()) request += "path=" + path + "\n";
  if (!user.empty()) request += "username=" + user + "\n";
  // The blank line ends the request for the helper.
  return request + "\n";
}

std::optional<HelperCredential> ParseCredentialAnswer(const std::string& answer) {
  HelperCredential credential;
  std::size_t start = 0;
  while (start < answer.size()) {
    std::size_t end = answer.find('\n', start);
    if (end == std::string::npos) end = answer.size();
    const std::string line = answer.substr(start, end - start);
    start = end + 1;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    // A key given twice keeps its last value; lines without "=" were skipped above.
    if (key == "username") credential.user = value;
    if (key == "password") credential.password = value;
    if (key == "quit" && (value == "1" || value == "true")) return std::nullopt;
  }
  if (credential.user.empty() || credential.password.empty()) return std::nullopt;
  return credential;
}

std::optional<HelperCredential> AskHelper(const std::string& helper, const std::string& request,
                                          int timeoutMs) {
  // A socket rather than a pipe for the request: a helper that ends without reading it must not
  // raise SIGPIPE in this process.
  int input[2], output[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) return std::nullopt;
  Fd inParent{input[0]}, inChild{input[1]};
  // Both pairs carry close-on-exec, and the adddup2 steps below give the child copies without it
  // as its standard input and output.
  if (::pipe2(output, O_CLOEXEC) != 0) return std::nullopt;
  Fd outParent{output[0]}, outChild{output[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inChild.fd, 0);
  posix_spawn_file_actions_adddup2(&actions, outChild.fd, 1);
  const std::string command = HelperCommand(helper);
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  std::vector<std::string> env = HelperEnvironment();
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  ::close(inChild.fd);
  inChild.fd = -1;
  ::close(outChild.fd);
  outChild.fd = -1;

  ::send(inParent.fd, request.data(), request.size(), MSG_NOSIGNAL);
  ::shutdown(inParent.fd, SHUT_WR);

  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool timedOut = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd wait{outParent.fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      // A poll failure other than an interruption ends the wait without counting as a timeout.
      timedOut = ready == 0;
      break;
    }
    char buffer[4096];
    const ssize_t got = ::read(outParent.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
    if (answer.size() > 65536) break;  // no credential is that long
  }
  // After a kill the helper is still reaped by waitpid below, so no zombie process is left.
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A timeout, an abnormal end or a nonzero exit gives nothing, whatever was read.
  if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return ParseCredentialAnswer(answer);
}

std::vector<std::string> ActiveHelpers(const std::vector<std::string>& configured) {
  std::vector<std::string> helpers;
  for (const auto& value : configured) {
    // ["store", "", "cache"] gives ["cache"].
    if (value.empty())
      helpers.clear();
    else
      helpers.push_back(value);
  }
  return helpers;
}

}  // namespace corvane::history
