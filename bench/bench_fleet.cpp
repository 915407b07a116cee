// Fleet backup of 32 simulated controllers (2 ms reply delay, a small program and a small card
// each) by the corvane executable with /PARALLEL 1, 4 and 16: wall time, speedup against one at a
// time, and the peak memory of the corvane process. The runs are console jobs as a technician
// starts them, every wait and pause included; each is set against its round trips (the requests
// the simulator saw times one measured round trip), which is what it would take with no waiting.
//   bench_fleet [PARALLEL...]   (default 1 4 16)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BenchCorvane.h"

namespace {

namespace fs = std::filesystem;

constexpr int kControllers = 32;

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> parallels;
  for (int i = 1; i < argc; ++i) parallels.push_back(std::max(1, std::atoi(argv[i])));
  if (parallels.empty()) parallels = {1, 4, 16};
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
  const double rtt = bench::RawFileRoundTrip(sim->Port(0), "//CONFIG.INI", 100);
  std::printf("one round trip %.3f ms\n", rtt * 1e3);
  std::printf("%-10s %10s %9s %9s %11s %12s %s\n", "/PARALLEL", "seconds", "speedup", "requests",
              "round trips", "peak RSS", "exit");
  double first = 0;
  for (const int parallel : parallels) {
    const std::string home = (scratch / ("home" + std::to_string(parallel))).string();
    fs::create_directories(home);
    sim->ClearRequests();
    const bench::CorvaneRun run = bench::RunCorvane(
        CORVANE_EXECUTABLE, home, {"/FLEET", jobFile, "/PARALLEL", std::to_string(parallel)});
    uint64_t requests = 0;
    for (const auto& [service, count] : sim->RequestCounts()) requests += count;
    // At /PARALLEL n the controllers' round trips overlap n at a time.
    const double roundTrips = double(requests) * rtt / std::min(parallel, kControllers);
    if (first == 0) first = run.seconds;
    std::printf(
        "%-10d %10.2f %8.1fx %9llu %9.2f s %9.1f MiB %d   measured/round trips %.2f (target at 1: <= 1.5)\n",
        parallel, run.seconds, first / run.seconds, static_cast<unsigned long long>(requests), roundTrips,
        static_cast<double>(run.peakKiB) / 1024.0, run.status, run.seconds / roundTrips);
    if (run.status != 0) {
      // What went wrong, as corvane told it.
      std::ifstream err(home + "/stderr.txt");
      for (std::string line; std::getline(err, line);) std::printf("    %s\n", line.c_str());
    }
  }
  sim.reset();
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return 0;
}
