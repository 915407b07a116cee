/*
 * Splits the notify command's text into words and builds its environment without secret variables.
 * It then starts the command with posix_spawnp in a process group of its own. A loop watches for
 * the command's end with waitpid, drains its standard output and error from one shared pipe, and
 * feeds the event through a nonblocking socket until a deadline. At the deadline the whole group
 * is killed. The result is ok only for exit status 0 in time; any other end gives a one-line
 * problem with the last line of output.
 */
#include "jobs/NotifyCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/UniqueFd.h"

// NotifyEnvironment walks this process's environment through environ, which POSIX has the program
// declare itself.
extern char** environ;

namespace corvane {
namespace {

// The end of the command's output that a problem quotes.
constexpr std::size_t kKeptOutput = 2000;

bool SecretName(const std::string& name, const std::vector<std::string>& secretNames) {
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // "PASSWORD" is found in any letter case, so "db_Password" is hidden. The names in secretNames
  // must match exactly, including case.
  if (upper.find("PASSWORD") != std::string::npos) return true;
  for (const std::string& secret : secretNames)
    if (name == secret) return true;
  return false;
}

// The last line of what the command wrote, for a one-line problem.
std::string LastLine(std::string output) {
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  // Trailing newlines are stripped first, so "a\nb\r\n" gives "b". Text without a newline is
  // returned whole.
  const std::size_t cut = output.find_last_of('\n');
  return cut == std::string::npos ? output : output.substr(cut + 1);
}

void KeepOutput(int fd, std::string& output) {
  char buffer[4096];
  for (;;) {
    // Every call comes after the pipe is made nonblocking, so the loop ends on end of file (0) or
    // on EAGAIN (-1) instead of blocking.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    output.append(buffer, static_cast<std::size_t>(n));
    // The text is cut back to its last kKeptOutput bytes only once it passes twice that, which
    // keeps the tail without erasing on every read. For example, 4001 bytes are cut to their last
    // 2000.
    if (output.size() > 2 * kKeptOutput) output.erase(0, output.size() - kKeptOutput);
  }
}

}  // namespace

bool SplitCommandWords(const std::string& text, std::vector<std::string>& words, std::string& error) {
  words.clear();
  std::string word;
  bool inWord = false;
  // quote holds the open quote character, or 0 outside quotes.
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote == '\'') {
      if (c == '\'')
        quote = 0;
      else
        word += c;
    } else if (quote == '"') {
      if (c == '"') {
        quote = 0;
      } else if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
        word += text[++i];
      } else {
        word += c;
      }
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      // inWord is set at an opening quote too, so '' or "" yields an empty word. For example, a 'b
      // c' "d\"e" gives the three words a, b c and d"e.
      inWord = true;
      if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '\\') {
        // A backslash at the very end has no character to take, so the text is refused.
        if (i + 1 == text.size()) {
          error = "the notify command ends with a backslash";
          return false;
        }
        word += text[++i];
      } else {
        word += c;
      }
    }
  }
  // The error names the quote character that was left open.
  if (quote != 0) {
    error = std::string("the notify command has a ") + quote + " without its end";
    return false;
  }
  if (inWord) words.push_back(word);
  // Text of blanks alone, or empty text, gives no words, and so no program to run.
  if (words.empty()) {
    error = "the notify command names no program";
    return false;
  }
  return true;
}

std::vector<std::string> NotifyEnvironment(const std::vector<std::string>& secretNames,
                                           const std::map<std::string, std::string>& added) {
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string line = *entry;
    // An entry without '=' takes its whole text as its name.
    const std::string name = line.substr(0, line.find('='));
    // Variables named in added are dropped here and appended below. So an added value replaces the
    // inherited one instead of appearing twice.
    if (SecretName(name, secretNames) || added.count(name) != 0) continue;
    environment.push_back(line);
  }
  for (const auto& [name, value] : added) environment.push_back(name + "=" + value);
  return environment;
}

std::chrono::milliseconds NotifyTimeout() {
  if (const char* text = std::getenv(kNotifyTimeoutVariable)) {
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // strtod must consume the whole text. For example, "2.5" gives 2500 ms, while "", "5s", "0"
    // and "86400" all fall back to kNotifyTimeout.
    if (end != text && *end == '\0' && seconds > 0 && seconds < 86400)
      return std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  }
  return kNotifyTimeout;
}

NotifyRun RunNotifyCommand(const std::vector<std::string>& words, const std::string& input,
                           const std::vector<std::string>& environment, std::chrono::milliseconds timeout) {
  NotifyRun run;
  // The input goes through a socket: a command that exits without reading it must not end this
  // process with SIGPIPE (send has MSG_NOSIGNAL, a pipe's write has nothing like it).
  int inputPair[2];
  int outputPipe[2];
  // On an early return, the UniqueFd objects already made close their descriptors as they go out
  // of scope.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inputPair) != 0) {
    run.problem = std::string("cannot start it: ") + std::strerror(errno);
    return run;
  }
  UniqueFd ours(inputPair[0]);
  UniqueFd theirs(inputPair[1]);
  if (::pipe2(outputPipe, O_CLOEXEC) != 0) {
    run.problem = std::string("cannot start it: ") + std::strerror(errno);
    return run;
  }
  UniqueFd outputRead(outputPipe[0]);
  UniqueFd outputWrite(outputPipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 gives the child its standard input and output without the close-on-exec flag. The
  // originals still carry that flag, so they close at exec. Output and error share one pipe, so
  // both land in one kept text.
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outputWrite.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outputWrite.get(), STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so that a time-out ends whatever it started too (a shell script's sleep).
  // The signals this process blocks or ignores (a console job's Ctrl+C watch) are not the command's.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  // Group 0 makes the child lead a new group whose id is its pid, which the later kill(-pid, ...)
  // relies on.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  // With the full set, every signal goes back to its default action in the child.
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  // argv and envp point into words and environment, which outlive the spawn call; each list ends
  // with nullptr.
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& line : environment) envp.push_back(const_cast<char*>(line.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH when argv[0] has no "/". It returns the error number instead of
  // setting errno, hence strerror(spawned).
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent drops its copies of the child's ends at once. Only the child then holds them, so
  // the socket and pipe report its ends, not ours.
  theirs.Reset();
  outputWrite.Reset();
  if (spawned != 0) {
    run.problem = "cannot start " + words[0] + ": " + std::strerror(spawned);
    return run;
  }

  ::fcntl(ours.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(outputRead.get(), F_SETFL, O_NONBLOCK);
  std::size_t sent = 0;
  // With no input, our end closes at once, so the command sees the end of its input immediately.
  if (input.empty()) ours.Reset();
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  bool ended = false;
  while (!ended) {
    // WNOHANG only checks whether the command has ended; it does not wait.
    const pid_t waited = ::waitpid(pid, &status, WNOHANG);
    if (waited == pid) {
      ended = true;
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fds[2] = {{outputRead.get(), POLLIN, 0}, {ours.get(), POLLOUT, 0}};
    // Once our socket end has been reset to -1, only the output is polled.
    const nfds_t count = ours.get() >= 0 ? 2 : 1;
    // Short waits: the command's end shows in waitpid, not on a descriptor (what it started may
    // hold its output open).
    ::poll(fds, count, static_cast<int>(std::min<long>(left.count(), 20)));
    // The pipe is drained every round, at most 20 ms apart, so that a full pipe does not stall the
    // command's writes.
    KeepOutput(outputRead.get(), output);
    // POLLERR or POLLHUP also leads to a send, so a command that closed its input shows up as a
    // send error and our end is closed.
    if (ours.get() >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n =
          ::send(ours.get(), input.data() + sent, input.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += static_cast<std::size_t>(n);
      // All sent, or the command will read no more: its end of input.
      if (sent == input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) ours.Reset();
    }
  }
  if (!ended) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    KeepOutput(outputRead.get(), output);
    char seconds[32];
    // %g drops trailing zeros, so 30000 ms reads "30" and 2500 ms reads "2.5".
    std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(timeout.count()) / 1000);
    run.problem = std::string("did not end within ") + seconds + " s and was killed";
    return run;
  }
  KeepOutput(outputRead.get(), output);
  const std::string said = LastLine(output);
  // Only exit status 0 is ok. For example, exit status 2 with last line "no route" gives "ended
  // with exit status 2: no route".
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    run.ok = true;
  } else if (WIFEXITED(status)) {
    run.problem = "ended with exit status " + std::to_string(WEXITSTATUS(status)) +
                  (said.empty() ? std::string() : ": " + said);
  } else {
    run.problem = "was ended by signal " + std::to_string(WTERMSIG(status)) +
                  (said.empty() ? std::string() : ": " + said);
  }
  return run;
}

}  // namespace corvane
