// The plcsim tool: announces each controller once it listens, serves, and ends cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "SimTestSupport.h"

using namespace plcsim_test;

// The spawned tool gets the test's own environment through environ.
extern char** environ;

namespace {

struct Tool {
  pid_t pid = -1;
  FILE* out = nullptr;
};

// The child's standard output is the pipe's write end; the parent closes its own copy right after
// spawning so that, once the child exits, reads from tool.out reach end of file instead of
// waiting. On a failed pipe or spawn pid is -1, which the callers' ASSERT_GT catches.
Tool Launch(const std::vector<std::string>& args) {
  int pipeFds[2];
  Tool tool;
  if (pipe(pipeFds) != 0) return tool;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> argv;
  std::string program = PLCSIM_EXECUTABLE;
  argv.push_back(program.data());
  // argv needs non-const char pointers, so the arguments are copied into strings that stay alive
  // until posix_spawn returns.
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&tool.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) tool.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  tool.out = fdopen(pipeFds[0], "r");
  return tool;
}

// Blocks until the tool writes a line; gives an empty string on a null stream or end of file, and
// a line longer than 255 characters comes back in pieces.
std::string ReadLine(FILE* in) {
  char line[256] = {};
  if (!in || !fgets(line, sizeof line, in)) return {};
  std::string text = line;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Returns the exit code only if the tool exited on its own after SIGTERM; death by the signal
// gives -1, so a result of 0 shows the signal was handled.
int Terminate(Tool& tool) {
  kill(tool.pid, SIGTERM);
  int status = 0;
  waitpid(tool.pid, &status, 0);
  if (tool.out) fclose(tool.out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Executable, AnnouncesServesAndStops) {
  TempDir dir;
  const std::string config = (dir.path() / "two.json").string();
  std::ofstream(config) << R"({"controllers":[
      {"name":"first","port":0,"program":{"name":"ONE"}},
      {"name":"second","bind":"127.0.0.1","port":0,"series":"A"}]})";
  const std::string log = (dir.path() / "requests.jsonl").string();
  Tool tool = Launch({config, "--log", log});
  ASSERT_GT(tool.pid, 0);
  std::vector<uint16_t> ports;
  for (const char* name : {"first", "second"}) {
    const std::string line = ReadLine(tool.out);
    const std::string prefix = std::string(name) + " 127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    ports.push_back(static_cast<uint16_t>(std::stoi(line.substr(prefix.size()))));
  }
  for (uint16_t port : ports) {
    RawClient client(port);
    EXPECT_EQ(client.Exchange(1).verdict, 68);
  }
  // The log is read only after the tool has exited, and must hold a line naming the second
  // controller.
  EXPECT_EQ(Terminate(tool), 0);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("\"controller\":\"second\""), std::string::npos);
}

TEST(Executable, PrintPortsAndErrors) {
  TempDir dir;
  const std::string config = (dir.path() / "one.json").string();
  std::ofstream(config) << R"({"controllers":[{"name":"only","port":0}]})";
  // With --print-ports the line holds only the port number.
  Tool tool = Launch({config, "--print-ports"});
  ASSERT_GT(tool.pid, 0);
  const std::string line = ReadLine(tool.out);
  ASSERT_FALSE(line.empty());
  RawClient client(static_cast<uint16_t>(std::stoi(line)));
  EXPECT_EQ(client.Exchange(255).verdict, 0);
  EXPECT_EQ(Terminate(tool), 0);

  // The same path is rewritten, as ofstream truncates, with an unknown key; the tool must then end
  // by itself with status 65, so it is waited for without a signal.
  std::ofstream(config) << R"({"controllers":[{"name":"only","bogus":1}]})";
  Tool bad = Launch({config});
  int status = 0;
  waitpid(bad.pid, &status, 0);
  if (bad.out) fclose(bad.out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 65);
}

// The statuses of a plcsim that does not get to serve, with the line that tells each.
TEST(Executable, ExitStatusesTellWhyItDidNotServe) {
  TempDir dir;
  const std::string good = (dir.path() / "good.json").string();
  std::ofstream(good) << R"({"controllers":[{"name":"only","port":0}]})";
  const std::string bad = (dir.path() / "bad.json").string();
  std::ofstream(bad) << R"({"controllers":[{"name":"only","bogus":1}]})";
  const std::string missing = (dir.path() / "missing.json").string();
  const std::string noLog = (dir.path() / "no/such/folder/requests.jsonl").string();
  // Each case gives the command-line arguments, the exit status and a text that must appear in the
  // combined output: usage errors give 64, a bad config 65, a missing config 66 and an unwritable
  // log path 73.
  const struct {
    std::string arguments;
    int status;
    std::string output;  // standard output and error hold this
  } cases[] = {
      {"--version", 0,
       std::string("plcsim ") + CORVANE_VERSION + "\nLicensed under the Apache License, Version 2.0.\n"},
      {"--help", 0, "  66   the configuration file is missing or unreadable\n"},
      {"", 64, "usage: plcsim CONFIG.json"},
      {"--bogus", 64, "plcsim: no option --bogus\nRun 'plcsim --help' for the usage.\n"},
      {good + " --log", 64, "plcsim: --log needs a FILE\n"},
      {missing, 66, "plcsim: cannot read " + missing + ": No such file or directory\n"},
      {bad, 65, "plcsim: " + bad + ": "},
      {good + " --log " + noLog, 73, noLog},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    // popen runs the command through the shell, and 2>&1 joins standard error to standard output
    // so one read sees both; pclose returns a wait status, decoded as waitpid's would be.
    FILE* pipe = popen((std::string(PLCSIM_EXECUTABLE) + " " + c.arguments + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    const int raw = pclose(pipe);
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, c.status) << output;
    EXPECT_NE(output.find(c.output), std::string::npos) << output;
  }
}
