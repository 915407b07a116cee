// The transfer engine's card transfers against the simulator: five connections against one with every
// reply delayed by 2 ms (downloads and uploads of 500 files of 4 KiB; the uploads into a card holding
// CARD_FILES files, 500 unless given), and a FAST download of a large card without delay, its
// throughput against five raw connections reading at once (and against five times one raw connection
// alone) and the peak memory of the downloading process, then of the process that uploads those files
// again. The FAST transfers of small files also show how their requests fell on the connections, and
// once more with one large file listed last. Prints figures; never fails.
//   bench_engine [BIG_MIB] [CARD_FILES]   (default 200 MiB, 500 files; 0 files: the large card only)
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "BenchSupport.h"
#include "ConnectionShares.h"
#include "operations/TransferEngine.h"
#include "plcsim/Simulator.h"

namespace {

using bench::Clock;
using bench::Seconds;

std::unique_ptr<plcsim::Simulator> StartSim(const std::string& card) {
  plcsim::ControllerConfig config;
  config.series = 'K';
  config.firmware = "7.0";
  config.cardFolder = card;
  config.cardTotalKB = 4u << 20;
  config.interfaces = {plcsim::NetworkInterface{"127.0.0.1"}};
  return bench::StartController(config);
}

double Download(uint16_t port, const std::string& folder, corvane::TransferMode mode, bool& ok) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  bench::Context c(port, folder);
  corvane::TransferEngine engine(c.ctx);
  corvane::StringList failed;
  const auto start = Clock::now();
  ok = engine.DownloadContent("127.0.0.1", port, 1000, folder + "/", mode, false, false, false, true,
                              failed) == 0;
  return Seconds(start);
}

double Upload(uint16_t port, const std::string& root, const corvane::StringList& files,
              corvane::TransferMode mode, bool& ok) {
  bench::Context c(port, root);
  corvane::TransferEngine engine(c.ctx);
  corvane::StringList failed;
  const auto start = Clock::now();
  ok = engine.UploadContent("127.0.0.1", port, 1000, root, mode, 0, files, "", "", "", "", failed) == 0;
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  const int bigMiB = argc > 1 ? std::atoi(argv[1]) : 200;
  const int cardFiles = argc > 2 ? std::atoi(argv[2]) : 500;
  char pattern[] = "/tmp/corvane-bench-engine-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string base = pattern;

  std::unique_ptr<plcsim::Simulator> sim;
  if (cardFiles > 0) {
    // 500 files of 4 KiB, every reply 2 ms late.
    const std::string card = base + "/card";
    for (int i = 0; i < 500; ++i)
      bench::WriteFile(card + "/D" + std::to_string(i / 100) + "/F" + std::to_string(i) + ".BIN", 4096, i);
    sim = StartSim(card);
    if (!sim) return 1;
    const uint16_t port = sim->Port(0);
    sim->controller(0).UpdateFaults([](plcsim::Faults& f) { f.delayMs = 2; });
    bool okSlow = false, okFast = false;
    const double slow = Download(port, base + "/slow", corvane::TransferMode::Slow, okSlow);
    sim->ClearRequests();
    const double fast = Download(port, base + "/fast", corvane::TransferMode::Fast, okFast);
    const std::vector<plcsim::RequestRecord> fastDownload = sim->Requests();
    sim->ClearRequests();
    std::printf("500 files of 4 KiB, replies 2 ms late:\n");
    std::printf("  download SLOW %.2f s%s, FAST %.2f s%s: speedup %.2f (target >= 4.5, limit 5)\n", slow,
                okSlow ? "" : " FAILED", fast, okFast ? "" : " FAILED", slow / fast);
    std::printf("  FAST download over its connections:\n");
    bench::PrintConnectionShares(fastDownload, "    ");

    corvane::StringList files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(base + "/fast/SendRoot"))
      if (e.is_regular_file()) files.push_back(e.path().string());
    // Files the uploads do not touch, so that the card holds `cardFiles` while they create theirs.
    for (int i = 500; i < cardFiles; ++i)
      bench::WriteFile(card + "/X" + std::to_string(i / 500) + "/F" + std::to_string(i) + ".BIN", 64, i);
    if (cardFiles > 500) std::printf("  (the card holds %d files during the uploads)\n", cardFiles);
    const double upSlow = Upload(port, base + "/fast/", files, corvane::TransferMode::Slow, okSlow);
    sim->ClearRequests();
    const double upFast = Upload(port, base + "/fast/", files, corvane::TransferMode::Fast, okFast);
    const std::vector<plcsim::RequestRecord> fastUpload = sim->Requests();
    sim->ClearRequests();
    std::printf("  upload SLOW %.2f s%s, FAST %.2f s%s: speedup %.2f (target >= 4.5, limit 5)\n", upSlow,
                okSlow ? "" : " FAILED", upFast, okFast ? "" : " FAILED", upSlow / upFast);
    std::printf("  FAST upload over its connections:\n");
    bench::PrintConnectionShares(fastUpload, "    ");

    // The same files and one of 400 KiB listed last: taken last, it would run alone at the end.
    const std::string large = base + "/fast/SendRoot/LARGE.BIN";
    bench::WriteFile(large, 400 << 10, 1);
    corvane::StringList mixed = files;
    mixed.push_back(large);
    const double upMixed = Upload(port, base + "/fast/", mixed, corvane::TransferMode::Fast, okFast);
    const std::vector<plcsim::RequestRecord> mixedUpload = sim->Requests();
    sim->ClearRequests();
    std::printf("  FAST upload with a file of 400 KiB listed last: %.2f s%s\n", upMixed,
                okFast ? "" : " FAILED");
    bench::PrintConnectionShares(mixedUpload, "    ");
    sim.reset();
  }

  // A large card without delay: throughput against five raw connections, and peak memory. A file
  // moves over one connection, so the card holds at least five files for all five to work.
  const std::string bigCard = base + "/big";
  const std::size_t bigBytes = std::size_t(bigMiB) << 20;
  const std::size_t fileBytes = std::min<std::size_t>(std::size_t(40) << 20, (bigBytes + 4) / 5);
  std::size_t total = 0;
  for (int i = 0; total < bigBytes; ++i) {
    const std::size_t size = std::min(fileBytes, bigBytes - total);
    bench::WriteFile(bigCard + "/B" + std::to_string(i) + ".BIN", size, i);
    total += size;
  }
  sim = StartSim(bigCard);
  if (!sim) return 1;
  const uint16_t bigPort = sim->Port(0);
  bench::RawFileRoundTrip(bigPort, "//B0.BIN", 500);
  const double rtt = bench::RawFileRoundTrip(bigPort, "//B0.BIN", 3000);
  const double limit = 5 * 220.0 / rtt;
  // The machine may be busy with other work: the best of three is what five connections can get.
  double rttOfFive = bench::RawRoundTripOfMany(bigPort, "//B0.BIN", 5, 3000);
  for (int i = 0; i < 2; ++i)
    rttOfFive = std::min(rttOfFive, bench::RawRoundTripOfMany(bigPort, "//B0.BIN", 5, 3000));
  const double limitOfFive = 5 * 220.0 / rttOfFive;
  sim->ClearRequests();
  std::fflush(stdout);
  // The download runs in a child: the simulator in this process keeps every request, which would hide
  // the client's own peak.
  const pid_t child = fork();
  if (child == 0) {
    const long before = bench::PeakKiB();
    bool ok = false;
    const double took = Download(bigPort, base + "/bigdown", corvane::TransferMode::Fast, ok);
    const long after = bench::PeakKiB();
    std::printf("%d MiB card in files of %.1f MiB, FAST, no delay:\n", bigMiB, double(fileBytes) / (1 << 20));
    std::printf(
        "  %s in %.2f s: %.0f B/s; five raw connections at once %.0f B/s (their round trip %.1f us): "
        "ratio %.3f (target >= 0.8)\n",
        ok ? "done" : "FAILED", took, double(total) / took, limitOfFive, rttOfFive * 1e6,
        double(total) / took / limitOfFive);
    std::printf("  five times one raw connection alone %.0f B/s (one round trip %.1f us): ratio %.3f\n",
                limit, rtt * 1e6, double(total) / took / limit);
    std::printf(
        "  VmHWM of the downloading process %ld KiB before, %ld KiB after (+%.1f MiB; target < 32 MiB)\n",
        before, after, (after - before) / 1024.0);
    std::fflush(stdout);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);

  // The downloaded files uploaded again in FAST mode, from a child of its own: five files in flight.
  corvane::StringList bigFiles;
  std::error_code ignored;
  for (const auto& e : std::filesystem::recursive_directory_iterator(base + "/bigdown/SendRoot", ignored))
    if (e.is_regular_file()) bigFiles.push_back(e.path().string());
  std::fflush(stdout);
  const pid_t uploader = fork();
  if (uploader == 0) {
    const long before = bench::PeakKiB();
    bool ok = false;
    const double took = Upload(bigPort, base + "/bigdown/", bigFiles, corvane::TransferMode::Fast, ok);
    const long after = bench::PeakKiB();
    std::printf(
        "  FAST upload of the same files: %s in %.2f s; VmHWM of the uploading process %ld KiB before, %ld "
        "KiB after (+%.1f MiB)\n",
        ok ? "done" : "FAILED", took, before, after, (after - before) / 1024.0);
    std::fflush(stdout);
    _exit(ok ? 0 : 1);
  }
  waitpid(uploader, &status, 0);
  sim.reset();
  std::filesystem::remove_all(base);
  return 0;
}
