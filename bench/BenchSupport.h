#pragma once
// What the operation benchmarks share: files of a given size, the peak memory of this process, a raw
// round trip to the simulator, and an operation context that asks nothing and never pauses.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "operations/OperationContext.h"
#include "plcsim/Simulator.h"
#include "protocol/Datagram.h"
#include "protocol/FileService.h"
#include "protocol/Frame.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

inline long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

inline void WriteFile(const std::string& path, std::size_t size, unsigned seed = 7) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<char> chunk(std::min<std::size_t>(size, 1 << 20));
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31 + seed);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::size_t done = 0; done < size; done += chunk.size())
    out.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), size - done)));
}

// Seconds per round trip of a 220-byte file read on the simulator, over a plain UDP socket.
inline double RawFileRoundTrip(uint16_t port, const std::string& file, int rounds) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  peer.sin_port = htons(port);
  ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
  uint8_t out[512];
  uint8_t in[2048];
  uint16_t sequence = 0;
  auto exchange = [&](const uint8_t* data, std::size_t n) {
    const std::size_t frame = corvane::BuildFrame(40, data, n, 0, 125, out + corvane::kDatagramHeader);
    ::send(fd, out, corvane::FinishRequestDatagram(out, ++sequence, frame), 0);
    pollfd w{fd, POLLIN, 0};
    ::poll(&w, 1, 2000);
    ::recv(fd, in, sizeof in, 0);
    return in + corvane::kDatagramHeader + 7;
  };
  uint8_t request[128];
  std::size_t n = corvane::EncodeOpenRequest(request, corvane::kPlcOpenRead, 0, file);
  corvane::FileInfo info;
  corvane::DecodeFileInfo(exchange(request, n), corvane::kFileInfoLength, info);
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    n = corvane::EncodeReadRequest(request, info.handle, 0, 220);
    exchange(request, n);
  }
  const double perRound = Seconds(start) / rounds;
  n = corvane::EncodeCloseRequest(request, info.handle, {}, {}, 0);
  exchange(request, n);
  ::close(fd);
  return perRound;
}

// Seconds per round trip of one of `connections` raw connections reading at the same time: what the
// simulator and the machine give several connections at once.
inline double RawRoundTripOfMany(uint16_t port, const std::string& file, int connections, int rounds) {
  std::vector<double> each(static_cast<std::size_t>(connections));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < each.size(); ++i)
    threads.emplace_back([&, i] { each[i] = RawFileRoundTrip(port, file, rounds); });
  for (std::thread& t : threads) t.join();
  double sum = 0;
  for (const double e : each) sum += e;
  return sum / connections;
}

struct QuietPrompts : corvane::UserPrompts {
  corvane::PromptAnswer Ask(const std::string&, const std::string&, corvane::PromptIcon,
                            corvane::PromptButtons, corvane::PromptAnswer) override {
    return corvane::PromptAnswer::Closed;
  }
  bool AskCredentials(const corvane::DeviceModel*, std::string&, std::string&) override { return false; }
  std::optional<std::size_t> SelectFile(const std::string&, const std::vector<std::string>&) override {
    return 0;
  }
  std::optional<std::string> AskSaveBackup(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  corvane::ConversionChoice AskConversionOutcome(const std::string&, const std::string&) override {
    return corvane::ConversionChoice::DoNothing;
  }
};

struct FixedSettings : corvane::ConnectionSettings {
  uint16_t port = 0;
  uint16_t Port() const override { return port; }
  int TimeoutMs() const override { return 1000; }
};

// An operation context on its own protocol object, runner, prompts and settings; `sink` sees the
// runner's changes.
struct Context {
  Context(uint16_t port, const std::string& dataFolder, corvane::ProgressSink* sink = nullptr)
      : runner(sink) {
    settings.port = port;
    runner.SetPause([](int) {});
    runner.SetLogFilePath("/dev/null");
    ctx.dataFolder = dataFolder;
    ctx.requestWait = [](int) {};
  }
  corvane::TSynZebLinkL3 com;
  corvane::OperationRunner runner;
  QuietPrompts prompts;
  FixedSettings settings;
  corvane::OperationContext ctx{com, runner, prompts, settings};
};

// One simulated controller on 127.0.0.1 with a port the system chooses; nothing when it cannot start.
inline std::unique_ptr<plcsim::Simulator> StartController(const plcsim::ControllerConfig& controller) {
  plcsim::SimulatorConfig all;
  all.controllers.push_back(controller);
  std::string error;
  auto sim = plcsim::Simulator::FromConfig(all, error);
  if (!sim || !sim->Start(error)) {
    std::printf("simulator: %s\n", error.c_str());
    return nullptr;
  }
  return sim;
}

// The series L controller of the backup, load and compare benchmarks: registers and databox of
// 64 KiB, a 1 GiB card in `card`, every reply 2 ms late, and (when asked) a 512 KiB program.
inline plcsim::ControllerConfig LineController(const std::string& card, bool withProgram) {
  plcsim::ControllerConfig c;
  c.series = 'L';
  c.identType = "CPU-L128";
  c.firmware = "7.0";
  c.memory.tableSize = 0x8000;
  c.registerBytes = 64 * 1024;
  c.databoxBytes = 64 * 1024;
  c.cardFolder = card;
  c.cardTotalKB = 1u << 20;
  c.interfaces = {plcsim::NetworkInterface{"127.0.0.1"}};
  if (withProgram) {
    plcsim::ProgramDescription p;
    p.name = "BENCH";
    p.codeSize = 512 * 1024;
    p.tableSize = 16 * 1024;
    p.remanentSize = 64 * 1024;
    c.program = plcsim::ProgramSource{p, {}, {}};
  }
  c.faults.delayMs = 2;
  return c;
}

// `files` card files sharing `mib` MiB, 50 to a folder, below `card`; returns each file's size.
inline std::size_t WriteCardFiles(const std::string& card, int files, int mib) {
  const std::size_t fileSize = (std::size_t(mib) << 20) / std::size_t(files > 0 ? files : 1);
  for (int i = 0; i < files; ++i)
    WriteFile(card + "/D" + std::to_string(i / 50) + "/F" + std::to_string(i) + ".BIN", fileSize,
              static_cast<unsigned>(i));
  return fileSize;
}

}  // namespace bench
