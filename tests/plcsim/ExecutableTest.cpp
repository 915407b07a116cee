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

extern char** environ;

namespace {

struct Tool {
  pid_t pid = -1;
  FILE* out = nullptr;
};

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
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&tool.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) tool.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  tool.out = fdopen(pipeFds[0], "r");
  return tool;
}

std::string ReadLine(FILE* in) {
  char line[256] = {};
  if (!in || !fgets(line, sizeof line, in)) return {};
  std::string text = line;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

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
  Tool tool = Launch({config, "--print-ports"});
  ASSERT_GT(tool.pid, 0);
  const std::string line = ReadLine(tool.out);
  ASSERT_FALSE(line.empty());
  RawClient client(static_cast<uint16_t>(std::stoi(line)));
  EXPECT_EQ(client.Exchange(255).verdict, 0);
  EXPECT_EQ(Terminate(tool), 0);

  std::ofstream(config) << R"({"controllers":[{"name":"only","bogus":1}]})";
  Tool bad = Launch({config});
  int status = 0;
  waitpid(bad.pid, &status, 0);
  if (bad.out) fclose(bad.out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}
