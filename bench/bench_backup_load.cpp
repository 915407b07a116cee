// Backup and then load of a whole project against the simulator with every reply 2 ms late, in SLOW
// and in FAST mode: each phase's time, the total against the protocol's limit (requests needed times
// the measured round trip, the card's requests shared by the connections), and the peak memory of the
// process that runs the job. Prints figures; never fails.
//   bench_backup_load [CARD_FILES] [CARD_MIB]   (default 1000 files, 5 MiB; the full figure is 1000 / 50)
#include <stdlib.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "BenchSupport.h"
#include "discovery/ControllerRequests.h"
#include "operations/BackupOperation.h"
#include "operations/LoadOperation.h"
#include "plcsim/Simulator.h"

namespace {

using bench::Clock;
using bench::Seconds;

// Times how long the operation stays in each state.
struct PhaseClock : corvane::ProgressSink {
  std::vector<std::pair<corvane::ProgressState, Clock::time_point>> marks;
  void StateChanged(corvane::ProgressState state, bool) override { marks.emplace_back(state, Clock::now()); }
  void LogLineAdded(int, const std::string&) override {}
  void LogLineExtended(int, const std::string&, const std::string&) override {}
  void CurrentMessageChanged(const std::string&) override {}
  void ProgressMaxChanged(int) override {}
  void ProgressPositionChanged(int) override {}
  void Print() const {
    static const std::map<corvane::ProgressState, const char*> names = {
        {corvane::psBackup, "download"}, {corvane::psArchiving, "archive"}, {corvane::psExtracting, "extract"},
        {corvane::psListing, "check"},   {corvane::psHalting, "halt"},      {corvane::psLoading, "upload"}};
    for (std::size_t i = 0; i + 1 < marks.size(); ++i) {
      const auto name = names.find(marks[i].first);
      if (name == names.end()) continue;
      std::printf("    %-8s %7.2f s\n", name->second,
                  std::chrono::duration<double>(marks[i + 1].second - marks[i].second).count());
    }
  }
};

struct Counted {
  std::size_t card = 0, other = 0;
};

Counted Count(const plcsim::Simulator& sim) {
  Counted c;
  for (const auto& r : sim.Requests()) (r.service == 40 ? c.card : c.other)++;
  return c;
}

// Runs `job` in a child process (so that its peak memory is its own) and returns the seconds it reports.
template <typename Job>
double InChild(Job job) {
  std::fflush(stdout);
  int channel[2];
  if (pipe(channel) != 0) return 0;
  const pid_t child = fork();
  if (child == 0) {
    const double took = job();
    std::fflush(stdout);
    (void)!write(channel[1], &took, sizeof took);
    _exit(0);
  }
  close(channel[1]);
  double took = 0;
  (void)!read(channel[0], &took, sizeof took);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int mib = argc > 2 ? std::atoi(argv[2]) : 5;
  char pattern[] = "/tmp/corvane-bench-job-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string base = pattern;
  const std::size_t fileSize = bench::WriteCardFiles(base + "/cardA", files, mib);
  std::printf("project: 512 KiB program, 16 KiB tables, 64 KiB registers, 64 KiB databox, %d card files of %zu B "
              "(%d MiB); every reply 2 ms late\n",
              files, fileSize, mib);

  for (const corvane::TransferMode mode : {corvane::TransferMode::Slow, corvane::TransferMode::Fast}) {
    const int connections = mode == corvane::TransferMode::Fast ? corvane::kFastThreads : 1;
    std::printf("%s mode:\n", corvane::TransferModeName(mode));
    const std::string data = base + "/data-" + corvane::TransferModeName(mode) + "/";
    auto a = bench::StartController(bench::LineController(base + "/cardA", true));
    if (!a) return 1;
    const double rtt = bench::RawFileRoundTrip(a->Port(0), "//D0/F0.BIN", 200);
    a->ClearRequests();
    const double backupTook = InChild([&] {
      PhaseClock phases;
      bench::Context c(a->Port(0), data, &phases);
      corvane::OperationContext& ctx = c.ctx;
      ctx.transferMode = mode;
      corvane::DeviceModel device;
      device.SetIpAddress("127.0.0.1");
      corvane::TPlcInfoStruct info;
      info.programName = "BENCH";
      device.SetProgramInfo(info);
      const long before = bench::PeakKiB();
      const auto start = Clock::now();
      auto entry = corvane::BackupOperation(ctx, &device, false, "", "");
      const double took = Seconds(start);
      std::printf("  backup %s in %.2f s, peak memory +%.1f MiB (target < 64)\n", entry ? "done" : "FAILED", took,
                  (bench::PeakKiB() - before) / 1024.0);
      phases.Print();
      if (entry) std::rename(entry->FullPath().c_str(), (data + "project.zip").c_str());
      return took;
    });
    const Counted backup = Count(*a);
    a.reset();

    std::filesystem::create_directories(base + "/cardB-" + corvane::TransferModeName(mode));
    auto b =
        bench::StartController(bench::LineController(base + "/cardB-" + corvane::TransferModeName(mode), false));
    if (!b) return 1;
    const double loadTook = InChild([&] {
      PhaseClock phases;
      bench::Context c(b->Port(0), data, &phases);
      corvane::OperationContext& ctx = c.ctx;
      ctx.transferMode = mode;
      corvane::DeviceModel device;
      device.SetIpAddress("127.0.0.1");
      corvane::TKeloProject project(data);
      project.SetFileName(data + "project.zip");
      const long before = bench::PeakKiB();
      const auto start = Clock::now();
      const bool loaded = corvane::LoadOperation(ctx, &project, &device, false, "", "");
      const double took = Seconds(start);
      std::printf("  load %s in %.2f s, peak memory +%.1f MiB (target < 64)\n", loaded ? "done" : "FAILED", took,
                  (bench::PeakKiB() - before) / 1024.0);
      phases.Print();
      return took;
    });
    const Counted load = Count(*b);
    b.reset();
    // The limit: one round trip per request, the card's requests spread over the connections.
    const double backupLimit = (backup.other + double(backup.card) / connections) * rtt;
    const double loadLimit = (load.other + double(load.card) / connections) * rtt;
    std::printf("  requests: backup %zu (card %zu), load %zu (card %zu); round trip %.3f ms\n",
                backup.other + backup.card, backup.card, load.other + load.card, load.card, rtt * 1e3);
    std::printf("  protocol limit: backup %.2f s, load %.2f s; ratio limit/measured: backup %.3f, load %.3f, "
                "both %.3f (target >= 0.8)\n",
                backupLimit, loadLimit, backupLimit / backupTook, loadLimit / loadTook,
                (backupLimit + loadLimit) / (backupTook + loadTook));
  }
  std::filesystem::remove_all(base);
  return 0;
}
