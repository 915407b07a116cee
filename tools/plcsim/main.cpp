// plcsim: emulates Orvex controllers on UDP so Corvane can be tried without a plant.
//   plcsim CONFIG.json [--log FILE] [--print-ports] [--tcp] [--serial]
// Prints one line per controller once it listens, then serves until SIGINT or SIGTERM. With --tcp
// each controller also answers on a TCP port, with --serial on a pseudo-terminal of its own.
#include <arpa/inet.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plcsim/LineServers.h"
#include "plcsim/Simulator.h"

namespace {

int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s CONFIG.json [--log FILE] [--print-ports] [--tcp] [--serial]\n"
               "  --log FILE      append every request as one JSON line to FILE\n"
               "  --print-ports   print only the bound port of each controller, one per line\n"
               "  --tcp           also answer over TCP; prints NAME tcp ADDRESS:PORT\n"
               "  --serial        also answer on a pseudo-terminal; prints NAME serial DEVICE\n",
               program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string configPath, logPath;
  bool portsOnly = false, tcp = false, serial = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--log" && i + 1 < argc) {
      logPath = argv[++i];
    } else if (arg == "--print-ports") {
      portsOnly = true;
    } else if (arg == "--tcp") {
      tcp = true;
    } else if (arg == "--serial") {
      serial = true;
    } else if (arg == "--help" || arg == "-h") {
      Usage(argv[0]);
      return 0;
    } else if (!arg.empty() && arg[0] != '-' && configPath.empty()) {
      configPath = arg;
    } else {
      return Usage(argv[0]);
    }
  }
  if (configPath.empty()) return Usage(argv[0]);

  // Block the stop signals before any thread starts, so that only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::string error;
  auto sim = plcsim::Simulator::FromFile(configPath, error);
  if (!sim) {
    std::fprintf(stderr, "plcsim: %s\n", error.c_str());
    return 1;
  }
  if (!logPath.empty() && !sim->SetRequestLogFile(logPath, error)) {
    std::fprintf(stderr, "plcsim: %s\n", error.c_str());
    return 1;
  }
  if (!sim->Start(error)) {
    std::fprintf(stderr, "plcsim: %s\n", error.c_str());
    return 1;
  }
  for (size_t i = 0; i < sim->ControllerCount(); ++i) {
    const plcsim::ControllerConfig& c = sim->controller(i).config();
    if (portsOnly) {
      std::printf("%u\n", static_cast<unsigned>(sim->Port(i)));
    } else {
      std::printf("%s %s:%u\n", c.name.c_str(), c.bindAddress.c_str(), static_cast<unsigned>(sim->Port(i)));
    }
  }
  std::vector<std::unique_ptr<plcsim::TcpServer>> tcpServers;
  std::vector<std::unique_ptr<plcsim::SerialServer>> serialServers;
  for (size_t i = 0; i < sim->ControllerCount(); ++i) {
    const plcsim::ControllerConfig& c = sim->controller(i).config();
    if (tcp) {
      auto server = std::make_unique<plcsim::TcpServer>(sim->controller(i));
      if (!server->Start(c.bindAddress, sim->Port(i), error) && !server->Start(c.bindAddress, 0, error)) {
        std::fprintf(stderr, "plcsim: %s\n", error.c_str());
        return 1;
      }
      std::printf("%s tcp %s:%u\n", c.name.c_str(), c.bindAddress.c_str(),
                  static_cast<unsigned>(server->Port()));
      tcpServers.push_back(std::move(server));
    }
    if (serial) {
      auto server = std::make_unique<plcsim::SerialServer>(sim->controller(i));
      if (!server->Start(error)) {
        std::fprintf(stderr, "plcsim: %s\n", error.c_str());
        return 1;
      }
      std::printf("%s serial %s\n", c.name.c_str(), server->DevicePath().c_str());
      serialServers.push_back(std::move(server));
    }
  }
  std::fflush(stdout);

  int received = 0;
  sigwait(&stopSignals, &received);
  tcpServers.clear();
  serialServers.clear();
  sim->Stop();
  return 0;
}
