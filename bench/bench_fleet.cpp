// Fleet backup of 32 simulated controllers (2 ms reply delay, a small program and a small card
// each) by the corvane executable with /PARALLEL 1, 4 and 16: wall time, speedup against one at a
// time, and the peak memory of the corvane process.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BenchSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr int kControllers = 32;

struct Run {
  int status = -1;
  double seconds = 0;
  long peakKiB = 0;
};

// corvane with HOME and the current folder in `home`; its output goes to files there.
Run Corvane(const std::string& home, const std::vector<std::string>& arguments) {
  const auto start = bench::Clock::now();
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
    std::vector<char*> argv{const_cast<char*>(CORVANE_EXECUTABLE)};
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(CORVANE_EXECUTABLE, argv.data());
    ::_exit(127);
  }
  int raw = 0;
  rusage usage{};
  ::wait4(pid, &raw, 0, &usage);
  Run run;
  run.seconds = bench::Seconds(start);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.peakKiB = usage.ru_maxrss;
  return run;
}

}  // namespace

int main() {
  const fs::path scratch = fs::temp_directory_path() / ("bench-fleet-" + std::to_string(::getpid()));
  fs::create_directories(scratch);

  plcsim::SimulatorConfig config;
  for (int i = 0; i < kControllers; ++i) {
    plcsim::ControllerConfig c;
    c.name = "PLC" + std::to_string(i + 1);
    c.program = plcsim::ProgramSource{plcsim::ProgramDescription{}, {}, {}};
    c.program->generated->name = "LINE";
    c.program->generated->codeSize = 4096;
    c.cardFolder = (scratch / "cards" / c.name).string();
    bench::WriteFile(*c.cardFolder + "/CONFIG.INI", 600, static_cast<unsigned>(i));
    bench::WriteFile(*c.cardFolder + "/LOG/DAY.LOG", 4000, static_cast<unsigned>(i + 1));
    c.faults.delayMs = 2;
    config.controllers.push_back(c);
  }
  std::string error;
  auto sim = plcsim::Simulator::FromConfig(config, error);
  if (!sim || !sim->Start(error)) {
    std::printf("simulator: %s\n", error.c_str());
    return 1;
  }
  nlohmann::json job = {{"action", "backup"}, {"timeoutMs", 300}, {"controllers", nlohmann::json::array()}};
  for (int i = 0; i < kControllers; ++i)
    job["controllers"].push_back({{"name", config.controllers[static_cast<std::size_t>(i)].name},
                                  {"address", "127.0.0.1"},
                                  {"port", sim->Port(static_cast<std::size_t>(i))}});
  const std::string jobFile = (scratch / "job.json").string();
  std::ofstream(jobFile) << job.dump(1);

  std::printf(
      "fleet backup of %d simulated controllers (2 ms reply delay, 4 kB program, 4.6 kB card, "
      "time-out 300 ms)\n",
      kControllers);
  std::printf("%-10s %10s %9s %12s %s\n", "/PARALLEL", "seconds", "speedup", "peak RSS", "exit");
  double one = 0;
  for (const int parallel : {1, 4, 16}) {
    const std::string home = (scratch / ("home" + std::to_string(parallel))).string();
    fs::create_directories(home);
    const Run run = Corvane(home, {"/FLEET", jobFile, "/PARALLEL", std::to_string(parallel)});
    if (parallel == 1) one = run.seconds;
    std::printf("%-10d %10.2f %8.1fx %9.1f MiB %d\n", parallel, run.seconds, one / run.seconds,
                static_cast<double>(run.peakKiB) / 1024.0, run.status);
  }
  sim.reset();
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return 0;
}
