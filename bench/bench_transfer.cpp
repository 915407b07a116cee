// Bulk transfer rates against the simulator on loopback, each set against the limit of one 220-byte
// request per raw UDP round trip measured in the same run: ReadMemoryBlock and ReadPlcFile of a
// 1 MiB file, then both with every reply delayed by 2 ms, and the peak memory of a 64 MiB file
// download and of its upload. Prints figures; never fails.
//   bench_transfer [--memory]   (--memory: only the peak memory of the download and the upload)
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plcsim/Simulator.h"
#include "protocol/ByteOrder.h"
#include "protocol/Datagram.h"
#include "protocol/Frame.h"
#include "protocol/SynZebLinkL3.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kProgramBase = 0x00100000;
constexpr uint32_t kCodeSize = 0x30000;  // the whole program memory of series K

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void WriteFile(const std::string& path, std::size_t size) {
  std::vector<char> chunk(1 << 20);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31 + 7);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::size_t done = 0; done < size; done += chunk.size())
    out.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), size - done)));
}

// A plain UDP socket to the simulator that sends hand-made request datagrams, one at a time.
class RawClient {
 public:
  explicit RawClient(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peer.sin_port = htons(port);
    ::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
  }
  ~RawClient() { ::close(fd_); }
  // Sends one request and waits for its reply; returns the reply's data bytes (after the frame head).
  const uint8_t* Exchange(int service, const uint8_t* data, std::size_t n) {
    const std::size_t frame = corvane::BuildFrame(service, data, n, 0, 125, out_ + corvane::kDatagramHeader);
    const std::size_t length = corvane::FinishRequestDatagram(out_, ++sequence_, frame);
    ::send(fd_, out_, length, 0);
    pollfd w{fd_, POLLIN, 0};
    ::poll(&w, 1, 1000);
    ::recv(fd_, in_, sizeof in_, 0);
    return in_ + corvane::kDatagramHeader + 7;
  }

 private:
  int fd_ = -1;
  uint16_t sequence_ = 0;
  uint8_t out_[512] = {};
  uint8_t in_[2048] = {};
};

// Seconds per round trip of a 220-byte memory read.
double RawMemoryRoundTrip(uint16_t port, int rounds) {
  RawClient raw(port);
  uint8_t data[5] = {220};
  corvane::wire::PutBe32(data + 1, kProgramBase);
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) raw.Exchange(2, data, sizeof data);
  return Seconds(start) / rounds;
}

// Seconds per round trip of a 220-byte file read on a handle opened beforehand.
double RawFileRoundTrip(uint16_t port, int rounds) {
  RawClient raw(port);
  uint8_t request[64];
  std::size_t n = corvane::EncodeOpenRequest(request, corvane::kPlcOpenRead, 0, "//ONE.BIN");
  corvane::FileInfo info;
  corvane::DecodeFileInfo(raw.Exchange(40, request, n), corvane::kFileInfoLength, info);
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    n = corvane::EncodeReadRequest(request, info.handle, static_cast<uint32_t>(i % 4000) * 220, 220);
    raw.Exchange(40, request, n);
  }
  const double perRound = Seconds(start) / rounds;
  n = corvane::EncodeCloseRequest(request, info.handle, {}, {}, 0);
  raw.Exchange(40, request, n);
  return perRound;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::unique_ptr<corvane::TSynZebLinkL3> Connect(uint16_t port) {
  auto com = std::make_unique<corvane::TSynZebLinkL3>();
  corvane::ConnectParams p;
  p.address = "127.0.0.1";
  p.station = "0";
  p.port = port;
  p.timeoutMs = 1000;
  p.retries = 3;
  if (com->OpenChannel("E", p) != 0 || !com->Identify(255)) return nullptr;
  return com;
}

// Bytes per second of ReadMemoryBlock over `bytes` bytes, `repeat` times.
double BlockRate(corvane::TSynZebLinkL3& com, uint32_t bytes, int repeat) {
  std::vector<uint8_t> buffer(bytes);
  const auto start = Clock::now();
  for (int i = 0; i < repeat; ++i)
    if (!com.ReadMemoryBlock(kProgramBase, bytes, buffer.data()))
      std::printf("  block read failed: %u\n", com.LastError);
  return double(bytes) * repeat / Seconds(start);
}

double FileRate(corvane::TSynZebLinkL3& com, const std::string& path, int repeat) {
  std::vector<uint8_t> data;
  std::size_t moved = 0;
  const auto start = Clock::now();
  for (int i = 0; i < repeat; ++i) {
    if (!com.ReadPlcFile(path, data)) std::printf("  file read failed: %u\n", com.LastError);
    moved += data.size();
  }
  return double(moved) / Seconds(start);
}

// Rates of block and file reads against the raw round trip, without and with a 2 ms delay.
void MeasureRates(corvane::TSynZebLinkL3& com, uint16_t port, plcsim::Simulator& sim) {
  // Warm every path, then measure in alternating short rounds so that noise from other work on the
  // machine hits all of them alike; each ratio pairs measurements taken next to each other, and the
  // median of the rounds is reported.
  RawMemoryRoundTrip(port, 1000);
  RawFileRoundTrip(port, 1000);
  BlockRate(com, kCodeSize, 1);
  FileRate(com, "//ONE.BIN", 1);
  std::vector<double> rawMemory, rawFile, block, file, blockRatio, fileRatio, fileToFileRatio;
  for (int i = 0; i < 9; ++i) {
    const double m = 220.0 / RawMemoryRoundTrip(port, 2000);
    const double b = BlockRate(com, 220 * 880, 2);  // within the 192 KiB of program memory
    const double fr = 220.0 / RawFileRoundTrip(port, 2000);
    const double f = FileRate(com, "//ONE.BIN", 1);
    rawMemory.push_back(m);
    rawFile.push_back(fr);
    block.push_back(b);
    file.push_back(f);
    blockRatio.push_back(b / m);
    fileRatio.push_back(f / m);
    fileToFileRatio.push_back(f / fr);
  }
  std::printf("medians of 9 rounds; limit = 220 B per raw UDP round trip to the same simulator:\n");
  std::printf("  limit with a memory read request: %.0f B/s (round trip %.1f us)\n", Median(rawMemory),
              220e6 / Median(rawMemory));
  std::printf("  limit with a file read request:   %.0f B/s (round trip %.1f us)\n", Median(rawFile),
              220e6 / Median(rawFile));
  std::printf("  ReadMemoryBlock:   %.0f B/s, ratio %.3f (target >= 0.85)\n", Median(block),
              Median(blockRatio));
  std::printf(
      "  ReadPlcFile 1 MiB: %.0f B/s, ratio %.3f to the memory-read limit, %.3f to the file-read limit "
      "(target >= 0.85)\n",
      Median(file), Median(fileRatio), Median(fileToFileRatio));

  sim.controller(0).UpdateFaults([](plcsim::Faults& f) { f.delayMs = 2; });
  std::vector<double> rawDelayed, delayedBlock, delayedFile;
  for (int i = 0; i < 3; ++i) {
    rawDelayed.push_back(RawMemoryRoundTrip(port, 100));
    delayedBlock.push_back(BlockRate(com, 220 * 100, 1));
    delayedFile.push_back(FileRate(com, "//ONE.BIN", 1));
  }
  const double delayedLimit = 220.0 / (0.002 + 220.0 / Median(rawMemory));
  const double measuredDelay = Median(rawDelayed);
  std::printf("every reply delayed by 2 ms: limit 220 B / (2 ms + raw round trip) = %.0f B/s\n",
              delayedLimit);
  std::printf("  (the simulator's delayed raw round trip measures %.3f ms: limit %.0f B/s)\n",
              measuredDelay * 1e3, 220.0 / measuredDelay);
  std::printf(
      "  ReadMemoryBlock:   %.0f B/s, ratio %.3f (target >= 0.9); %.3f to the measured delayed round trip\n",
      Median(delayedBlock), Median(delayedBlock) / delayedLimit,
      Median(delayedBlock) * measuredDelay / 220.0);
  std::printf(
      "  ReadPlcFile 1 MiB: %.0f B/s, ratio %.3f (target >= 0.9); %.3f to the measured delayed round trip\n",
      Median(delayedFile), Median(delayedFile) / delayedLimit, Median(delayedFile) * measuredDelay / 220.0);
  sim.controller(0).UpdateFaults([](plcsim::Faults& f) { f.delayMs = 0; });
}

}  // namespace

int main(int argc, char** argv) {
  // --memory: only the peak memory of the large download and upload.
  const bool memoryOnly = argc > 1 && std::string(argv[1]) == "--memory";
  char pattern[] = "/tmp/corvane-bench-transfer-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string folder = pattern;
  const std::string card = folder + "/card";
  std::filesystem::create_directories(card);
  WriteFile(card + "/ONE.BIN", 1 << 20);
  WriteFile(card + "/BIG.BIN", 64u << 20);

  plcsim::ControllerConfig config;
  config.series = 'K';
  plcsim::ProgramDescription program;
  program.codeSize = kCodeSize;
  config.program = plcsim::ProgramSource{program, {}, {}};
  config.cardFolder = card;
  config.cardTotalKB = 1 << 20;
  plcsim::SimulatorConfig all;
  all.controllers.push_back(config);
  std::string error;
  auto sim = plcsim::Simulator::FromConfig(all, error);
  if (!sim || !sim->Start(error)) {
    std::printf("simulator: %s\n", error.c_str());
    return 1;
  }
  const uint16_t port = sim->Port(0);
  auto com = Connect(port);
  if (!com) {
    std::printf("connect failed\n");
    return 1;
  }

  if (!memoryOnly) MeasureRates(*com, port, *sim);

  // The download runs in a child process: the simulator in this one keeps a record of every request,
  // which would hide the client's own peak.
  sim->ClearRequests();
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    auto own = Connect(port);
    const long before = PeakKiB();
    const auto started = Clock::now();
    const bool ok = own && own->DownloadPlcFile("//BIG.BIN", folder + "/BIG.BIN");
    const double took = Seconds(started);
    const long after = PeakKiB();
    std::printf(
        "64 MiB file download: %s in %.1f s (%.0f B/s); VmHWM of the downloading process %ld KiB before, "
        "%ld KiB after (+%ld KiB)\n",
        ok ? "done" : "FAILED", took, double(64u << 20) / took, before, after, after - before);
    std::fflush(stdout);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);

  // The same file uploaded, again from a child of its own: what the uploading process holds while it
  // sends one large card file.
  sim->ClearRequests();
  const pid_t uploader = fork();
  if (uploader == 0) {
    auto own = Connect(port);
    const long before = PeakKiB();
    const auto started = Clock::now();
    const bool ok = own && own->UploadPlcFile("//UP.BIN", folder + "/BIG.BIN", 0);
    const double took = Seconds(started);
    const long after = PeakKiB();
    std::printf(
        "64 MiB file upload: %s in %.1f s (%.0f B/s); VmHWM of the uploading process %ld KiB before, "
        "%ld KiB after (+%ld KiB)\n",
        ok ? "done" : "FAILED", took, double(64u << 20) / took, before, after, after - before);
    std::fflush(stdout);
    _exit(ok ? 0 : 1);
  }
  waitpid(uploader, &status, 0);

  com.reset();
  sim.reset();
  std::filesystem::remove_all(folder);
  return 0;
}
