// Backup and then load of a whole project against the simulator with every reply 2 ms late, in SLOW
// and in FAST mode: each phase's time, the total against the protocol's limit (requests needed times
// the measured round trip, the card's requests shared by the connections), FAST against SLOW, and the
// peak memory of the process that runs the job. FAST's limit takes the round trip of five raw
// connections at once, so that it tells what Corvane makes of them, whatever the simulator does.
// With --console the same jobs also run as console jobs of the corvane executable, every wait and
// pause included (what a user waits for), after the small job `/LOAD DEMOLINE.ZIP /RESTART COLD`
// into the series K example controller. Prints figures; never fails.
//   bench_backup_load [--console] [--mode SLOW|FAST] [CARD_FILES] [CARD_MIB]
//   (default both modes, 1000 files, 5 MiB; the full figure is 1000 / 50)
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "BenchCorvane.h"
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
  double In(corvane::ProgressState state) const {
    double sum = 0;
    for (std::size_t i = 0; i + 1 < marks.size(); ++i)
      if (marks[i].first == state)
        sum += std::chrono::duration<double>(marks[i + 1].second - marks[i].second).count();
    return sum;
  }
  void Print() const {
    static const std::map<corvane::ProgressState, const char*> names = {
        {corvane::psBackup, "download"},    {corvane::psArchiving, "archive"},
        {corvane::psExtracting, "extract"}, {corvane::psListing, "check"},
        {corvane::psHalting, "halt"},       {corvane::psLoading, "upload"}};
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
  for (const auto& [service, count] : sim.RequestCounts()) (service == 40 ? c.card : c.other) += count;
  return c;
}

struct ModeFigures {
  double download = 0, upload = 0;  // seconds in the psBackup and psLoading states
};

// The small console job a technician runs most: the sample project into the series K example
// controller, then a cold restart. Three runs on fresh controllers; every wait included.
void SmallConsoleJob(const std::string& base) {
  std::printf("small console job: corvane /CONSOLE /IP 127.0.0.1 /PORT p /LOAD DEMOLINE.ZIP /RESTART COLD\n");
  for (int run = 1; run <= 3; ++run) {
    plcsim::SimulatorConfig config;
    std::string error;
    if (!plcsim::ReadConfigFile(PLCSIM_EXAMPLES_DIR "/series-k.json", config, error)) {
      std::printf("  %s\n", error.c_str());
      return;
    }
    plcsim::ControllerConfig& k = config.controllers.at(0);
    k.port = 0;
    const std::string card = base + "/small-card" + std::to_string(run);
    std::filesystem::copy(*k.cardFolder, card, std::filesystem::copy_options::recursive);
    k.cardFolder = card;
    auto sim = bench::StartController(k);
    if (!sim) return;
    const std::string home = base + "/small-home" + std::to_string(run);
    std::filesystem::create_directories(home);
    const bench::CorvaneRun job =
        bench::RunCorvane(CORVANE_EXECUTABLE, home,
                          {"/CONSOLE", "/IP", "127.0.0.1", "/PORT", std::to_string(sim->Port(0)), "/LOAD",
                           CORVANE_SAMPLES_DIR "/DEMOLINE.ZIP", "/RESTART", "COLD"});
    std::printf("  run %d: %.2f s, exit %d (target < 2.5 s)\n", run, job.seconds, job.status);
  }
}

// What a job run in a child process reports: its seconds, and those of its transfer phase.
struct ChildTimes {
  double took = 0;
  double transfer = 0;
  double cpu = 0;  // user and system seconds of the process that ran it
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs `job` in a child process (so that its peak memory is its own) and returns what it reports.
template <typename Job>
ChildTimes InChild(Job job) {
  std::fflush(stdout);
  int channel[2];
  if (pipe(channel) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    ChildTimes times = job();
    times.cpu = CpuSeconds();
    std::fflush(stdout);
    (void)!write(channel[1], &times, sizeof times);
    _exit(0);
  }
  close(channel[1]);
  ChildTimes times;
  (void)!read(channel[0], &times, sizeof times);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return times;
}

// The bench's backup and load as console jobs of the executable, in `mode`, each on a fresh controller.
void ConsoleJobs(const std::string& base, const std::string& data, corvane::TransferMode mode) {
  const std::string name = corvane::TransferModeName(mode);
  const std::string home = base + "/console-" + name;
  std::filesystem::create_directories(home);
  auto run = [&](const std::string& card, bool withProgram, std::vector<std::string> job) {
    auto sim = bench::StartController(bench::LineController(card, withProgram));
    if (!sim) return bench::CorvaneRun{};
    std::vector<std::string> arguments = {
        "/CONSOLE", "/IP", "127.0.0.1", "/PORT", std::to_string(sim->Port(0)), "/TRANSFER", name};
    arguments.insert(arguments.end(), job.begin(), job.end());
    return bench::RunCorvane(CORVANE_EXECUTABLE, home, arguments);
  };
  const bench::CorvaneRun backup = run(base + "/cardA", true, {"/BACKUP"});
  const std::string card = base + "/cardC-" + name;
  std::filesystem::create_directories(card);
  const bench::CorvaneRun load = run(card, false, {"/LOAD", data + "project.zip", "/RESTART", "COLD"});
  std::printf(
      "  console jobs (every wait included): /BACKUP %.2f s (exit %d), /LOAD /RESTART COLD %.2f s (exit "
      "%d)\n",
      backup.seconds, backup.status, load.seconds, load.status);
}

}  // namespace

int main(int argc, char** argv) {
  bool console = false;
  std::vector<corvane::TransferMode> modes = {corvane::TransferMode::Slow, corvane::TransferMode::Fast};
  std::vector<int> numbers;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--console") == 0) {
      console = true;
    } else if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc) {
      const std::string mode = argv[++i];
      modes = {mode == "FAST" ? corvane::TransferMode::Fast : corvane::TransferMode::Slow};
    } else {
      numbers.push_back(std::atoi(argv[i]));
    }
  }
  const int files = numbers.size() > 0 ? numbers[0] : 1000;
  const int mib = numbers.size() > 1 ? numbers[1] : 5;
  char pattern[] = "/tmp/corvane-bench-job-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string base = pattern;
  const std::size_t fileSize = bench::WriteCardFiles(base + "/cardA", files, mib);
  std::printf(
      "project: 512 KiB program, 16 KiB tables, 64 KiB registers, 64 KiB databox, %d card files of %zu B "
      "(%d MiB); every reply 2 ms late\n",
      files, fileSize, mib);
  if (console) SmallConsoleJob(base);

  std::map<corvane::TransferMode, ModeFigures> figures;
  for (const corvane::TransferMode mode : modes) {
    const int connections = mode == corvane::TransferMode::Fast ? corvane::kFastThreads : 1;
    std::printf("%s mode:\n", corvane::TransferModeName(mode));
    const std::string data = base + "/data-" + corvane::TransferModeName(mode) + "/";
    auto a = bench::StartController(bench::LineController(base + "/cardA", true));
    if (!a) return 1;
    const double rtt = bench::RawFileRoundTrip(a->Port(0), "//D0/F0.BIN", 200);
    const double rttOfMany = bench::RawRoundTripOfMany(a->Port(0), "//D0/F0.BIN", connections, 200);
    a->ClearRequests();
    const ChildTimes backupTimes = InChild([&] {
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
      auto entry = corvane::BackupOperation(ctx, &device, corvane::Access{});
      const double took = Seconds(start);
      std::printf("  backup %s in %.2f s, peak memory +%.1f MiB (target < 64)\n", entry ? "done" : "FAILED",
                  took, (bench::PeakKiB() - before) / 1024.0);
      phases.Print();
      if (entry) std::rename(entry->FullPath().c_str(), (data + "project.zip").c_str());
      return ChildTimes{took, phases.In(corvane::psBackup)};
    });
    const double backupTook = backupTimes.took;
    const Counted backup = Count(*a);
    a.reset();

    std::filesystem::create_directories(base + "/cardB-" + corvane::TransferModeName(mode));
    auto b = bench::StartController(
        bench::LineController(base + "/cardB-" + corvane::TransferModeName(mode), false));
    if (!b) return 1;
    const ChildTimes loadTimes = InChild([&] {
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
      const bool loaded = corvane::LoadOperation(ctx, &project, &device, corvane::Access{}).loaded;
      const double took = Seconds(start);
      std::printf("  load %s in %.2f s, peak memory +%.1f MiB (target < 64)\n", loaded ? "done" : "FAILED",
                  took, (bench::PeakKiB() - before) / 1024.0);
      phases.Print();
      return ChildTimes{took, phases.In(corvane::psLoading)};
    });
    const double loadTook = loadTimes.took;
    const Counted load = Count(*b);
    b.reset();
    // The limit: one round trip per request, the card's requests spread over the connections.
    const double backupLimit = (backup.other + double(backup.card) / connections) * rtt;
    const double loadLimit = (load.other + double(load.card) / connections) * rtt;
    std::printf("  requests: backup %zu (card %zu), load %zu (card %zu); round trip %.3f ms\n",
                backup.other + backup.card, backup.card, load.other + load.card, load.card, rtt * 1e3);
    // What the job's own process spends per request, whatever else the machine runs.
    std::printf("  CPU of the job's process per request: backup %.1f us, load %.1f us\n",
                backupTimes.cpu * 1e6 / double(backup.other + backup.card),
                loadTimes.cpu * 1e6 / double(load.other + load.card));
    std::printf(
        "  protocol limit: backup %.2f s, load %.2f s; ratio limit/measured: backup %.3f, load %.3f, "
        "both %.3f (target >= 0.8)\n",
        backupLimit, loadLimit, backupLimit / backupTook, loadLimit / loadTook,
        (backupLimit + loadLimit) / (backupTook + loadTook));
    if (connections > 1) {
      // The card's requests at the round trip five raw connections get when they read at once.
      const double backupMany = backup.other * rtt + double(backup.card) / connections * rttOfMany;
      const double loadMany = load.other * rtt + double(load.card) / connections * rttOfMany;
      std::printf(
          "  round trip of %d raw connections at once %.3f ms; their limit: backup %.2f s, load %.2f s; "
          "ratio limit/measured: backup %.3f, load %.3f (target >= 0.8)\n",
          connections, rttOfMany * 1e3, backupMany, loadMany, backupMany / backupTook, loadMany / loadTook);
    }
    figures[mode] = {backupTimes.transfer, loadTimes.transfer};
    if (console) ConsoleJobs(base, data, mode);
  }
  if (figures.count(corvane::TransferMode::Slow) != 0 && figures.count(corvane::TransferMode::Fast) != 0) {
    const ModeFigures& slow = figures[corvane::TransferMode::Slow];
    const ModeFigures& fast = figures[corvane::TransferMode::Fast];
    std::printf("FAST against SLOW: download %.2fx, upload %.2fx (target upload >= 4.4x)\n",
                slow.download / fast.download, slow.upload / fast.upload);
  }
  std::filesystem::remove_all(base);
  return 0;
}
