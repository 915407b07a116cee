// The plant inventory at plant scale: a Plant.db of 1,000 controllers (and 10,000 for comparison)
// with a month of nightly job records each; the time to open it and read the whole table, the time
// of the status over every row, and the peak memory of each, in a process of its own so that
// filling the database does not count. With the tool built, `corvane-plant status` is timed as a
// user runs it; with the window built, its device table opening over the rows (offscreen). Prints
// figures; never fails.
//   bench_inventory [ROWS...]   (default 1000 10000)
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#ifdef CORVANE_DEVICE_TABLE
#include <QApplication>
#include <QHeaderView>
#include <QTableView>

#include "app/desktop/DeviceTableModel.h"
#endif
#include "plant/Inventory.h"
#include "plant/PlantNames.h"
#include "plant/PlantStatus.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace corvane::plant;
namespace fs = std::filesystem;

constexpr int kNightsOfRecords = 30;
constexpr std::int64_t kNow = 1'800'000'000;

double Milliseconds(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void Fill(const std::string& data, int rows) {
  Inventory inventory(data);
  // Filling only: one night's records per transaction, not synced, so that the figures below are
  // not buried under the set-up.
  inventory.Database().Execute("PRAGMA synchronous = OFF");
  std::vector<NewController> controllers;
  for (int i = 0; i < rows; ++i) {
    NewController c;
    c.name = "Controller " + std::to_string(i);
    c.site = i % 2 == 0 ? "North" : "South";
    c.tags = {"line" + std::to_string(i % 10)};
    c.reach = ParseReach("10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                             std::to_string(i % 256) + ":40001",
                         61682);
    controllers.push_back(c);
  }
  inventory.Import(controllers, kNow);
  const std::vector<ControllerRow> all = inventory.List();
  for (int night = 0; night < kNightsOfRecords; ++night) {
    for (const ControllerRow& row : all) {
      JobEntry job;
      job.started = kNow - (kNightsOfRecords - night) * 86400;
      job.ended = job.started + 40;
      job.origin = "fleet";
      job.steps = "backup";
      job.outcome = row.id % 50 == 0 ? "failed" : "succeeded";
      job.backedUp = job.outcome == "succeeded";
      job.archive = "/var/lib/corvane/Backup/" + row.name + "_" + std::to_string(night) + ".ZIP";
      job.runFolder = "/var/lib/corvane/Fleet/run-" + std::to_string(night) + "/";
      job.seen = Fingerprint{"CPU-K64", "K", "3.12", "eth0"};
      inventory.RecordJob(row.id, job);
    }
  }
}

// Runs `measure` in a child process; its figures come back through a pipe.
std::string InChild(const std::function<std::string()>& measure) {
  int pipes[2];
  if (pipe(pipes) != 0) return "pipe failed";
  // Lines printed so far must not be printed again by the child.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipes[0]);
    const std::string text = measure();
    if (write(pipes[1], text.data(), text.size()) < 0) _exit(1);
    _exit(0);
  }
  close(pipes[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(pipes[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(pipes[0]);
  waitpid(pid, nullptr, 0);
  return text;
}

std::string ReadTable(const std::string& data) {
  const long before = PeakKiB();
  const Clock::time_point start = Clock::now();
  Inventory inventory(data);
  const std::vector<ControllerRow> rows = inventory.List();
  const double ms = Milliseconds(start);
  char text[200];
  std::snprintf(text, sizeof text, "  open and read the table: %8.1f ms  (%zu rows, peak memory +%ld KiB)\n",
                ms, rows.size(), PeakKiB() - before);
  return text;
}

std::string Status(const std::string& data) {
  const long before = PeakKiB();
  const Clock::time_point start = Clock::now();
  Inventory inventory(data);
  std::ostringstream out;
  int stale = 0;
  // As the tool does it: one row at a time, each line written as it is read.
  inventory.EachRow({}, [&](const ControllerRow& row) {
    const ControllerStatus status = StatusOf(row, kDefaultStaleDays, kNow);
    stale += status.stale ? 1 : 0;
    out << row.name << " " << row.reach.address << " " << (status.Fresh() ? "fresh" : "not fresh") << "\n";
  });
  const double ms = Milliseconds(start);
  char text[200];
  std::snprintf(text, sizeof text, "  status over every row:   %8.1f ms  (%d stale, peak memory +%ld KiB)\n",
                ms, stale, PeakKiB() - before);
  return text;
}

#ifdef CORVANE_DEVICE_TABLE
// The window's table as it opens: the rows read, the model and its sorting filter built, the view
// laid out (its columns sized to every line) and drawn once, offscreen.
std::string WindowTable(const std::string& data) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int argc = 1;
  char name[] = "bench_inventory";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  const long before = PeakKiB();
  const Clock::time_point start = Clock::now();
  corvane::DeviceTableModel model;
  model.SetLines(Inventory(data).List(), {});
  corvane::DeviceTableFilter filter;
  filter.setSourceModel(&model);
  QTableView view;
  view.setModel(&filter);
  view.setSortingEnabled(true);
  view.sortByColumn(corvane::DeviceTableModel::Name, Qt::AscendingOrder);
  view.resize(1000, 600);
  view.horizontalHeader()->setResizeContentsPrecision(100);  // as the window sizes them
  view.resizeColumnsToContents();
  view.show();
  QApplication::processEvents();
  const double ms = Milliseconds(start);
  char text[200];
  std::snprintf(text, sizeof text, "  the window's table:      %8.1f ms  (%d lines, peak memory +%ld KiB)\n",
                ms, filter.rowCount(), PeakKiB() - before);
  return text;
}
#endif

void ToolStatus(const std::string& data) {
#ifdef CORVANE_PLANT_TOOL
  std::fflush(stdout);
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    execl(CORVANE_PLANT_TOOL, "corvane-plant", "--data", data.c_str(), "status", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  std::printf("  corvane-plant status:    %8.1f ms  (exit %d, peak memory %ld KiB)\n", Milliseconds(start),
              WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss);
#else
  (void)data;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 10000};
  char pattern[] = "/tmp/bench-inventory-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  for (const int rows : sizes) {
    const std::string data = std::string(pattern) + "/" + std::to_string(rows) + "/";
    fs::create_directories(data);
    const Clock::time_point filled = Clock::now();
    InChild([&] {
      Fill(data, rows);
      return std::string();
    });
    std::printf("%d controllers, %d job records (Plant.db %.1f MiB, filled in %.1f s)\n", rows,
                rows * kNightsOfRecords, static_cast<double>(fs::file_size(data + "Plant.db")) / (1 << 20),
                Milliseconds(filled) / 1000);
    for (int round = 0; round < 2; ++round) {
      std::printf("%s", InChild([&] { return ReadTable(data); }).c_str());
      std::printf("%s", InChild([&] { return Status(data); }).c_str());
#ifdef CORVANE_DEVICE_TABLE
      std::printf("%s", InChild([&] { return WindowTable(data); }).c_str());
#endif
      ToolStatus(data);
    }
  }
  std::error_code error;
  fs::remove_all(pattern, error);
  return 0;
}
