// A comparison of a controller with its own backup against the backup itself, on the same simulated
// controller with every reply 2 ms late, in SLOW and in FAST mode: the backup's time, the
// comparison's time split into reading the controller (with the project's extraction) and comparing
// the files, and their ratio. Prints figures; never fails.
//   bench_compare [CARD_FILES] [CARD_MIB]   (default 300 files, 3 MiB)
#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "BenchSupport.h"
#include "operations/BackupOperation.h"
#include "operations/CompareOperation.h"
#include "plcsim/Simulator.h"

namespace {

using bench::Clock;
using bench::Seconds;

// When the comparison's own phase starts (after the controller was read).
struct CompareClock : corvane::ProgressSink {
  Clock::time_point comparing{};
  void LogLineAdded(int, const std::string& line) override {
    if (line.ends_with(" >> COMPARISON")) comparing = Clock::now();
  }
  void LogLineExtended(int, const std::string&, const std::string&) override {}
  void CurrentMessageChanged(const std::string&) override {}
  void StateChanged(corvane::ProgressState, bool) override {}
  void ProgressMaxChanged(int) override {}
  void ProgressPositionChanged(int) override {}
};

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 300;
  const int mib = argc > 2 ? std::atoi(argv[2]) : 3;
  char pattern[] = "/tmp/corvane-bench-compare-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string base = pattern;
  const std::size_t fileSize = bench::WriteCardFiles(base + "/card", files, mib);
  std::printf(
      "controller: 512 KiB program, 16 KiB tables, 64 KiB registers, 64 KiB databox, %d card files of "
      "%zu B (%d MiB); every reply 2 ms late\n",
      files, fileSize, mib);

  auto sim = bench::StartController(bench::LineController(base + "/card", true));
  if (!sim) return 1;
  for (const corvane::TransferMode mode : {corvane::TransferMode::Slow, corvane::TransferMode::Fast}) {
    const std::string data = base + "/data-" + corvane::TransferModeName(mode) + "/";
    corvane::DeviceModel device;
    device.SetIpAddress("127.0.0.1");
    corvane::TPlcInfoStruct info;
    info.programName = "BENCH";
    info.programVersion = "1.0";
    info.programValid = true;
    device.SetProgramInfo(info);

    bench::Context backupContext(sim->Port(0), data);
    backupContext.ctx.transferMode = mode;
    auto start = Clock::now();
    const auto project = corvane::BackupOperation(backupContext.ctx, &device, corvane::Access{});
    const double backupTook = Seconds(start);
    if (!project) {
      std::printf("%s mode: the backup FAILED\n", corvane::TransferModeName(mode));
      continue;
    }

    CompareClock clock;
    bench::Context compareContext(sim->Port(0), data, &clock);
    compareContext.ctx.transferMode = mode;
    start = Clock::now();
    const auto report = corvane::CompareOperation(compareContext.ctx, project.get(), &device,
                                                  corvane::Access{}, corvane::CompareOptions{true});
    const double compareTook = Seconds(start);
    const double reading = std::chrono::duration<double>(clock.comparing - start).count();
    std::printf("%s mode:\n", corvane::TransferModeName(mode));
    std::printf("  backup   %7.2f s\n", backupTook);
    std::printf("  compare  %7.2f s (%s): read and extract %.2f s, compare and report %.3f s\n", compareTook,
                report ? (report->Differs() ? "DIFFERS, unexpected" : "same") : "FAILED", reading,
                compareTook - reading);
    std::printf("  compare / backup: %.2f\n", compareTook / backupTook);
  }
  sim.reset();
  std::filesystem::remove_all(base);
  return 0;
}
