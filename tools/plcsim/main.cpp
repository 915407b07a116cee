// plcsim: emulates Orvex controllers on UDP so Corvane can be tried without a plant.
//   plcsim CONFIG.json [--log FILE] [--print-ports]
// Prints one line per controller once it listens, then serves until SIGINT or SIGTERM.
#include <arpa/inet.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "plcsim/Simulator.h"

namespace {

int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s CONFIG.json [--log FILE] [--print-ports]\n"
               "  --log FILE      append every request as one JSON line to FILE\n"
               "  --print-ports   print only the bound port of each controller, one per line\n",
               program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string configPath, logPath;
  bool portsOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--log" && i + 1 < argc) {
      logPath = argv[++i];
    } else if (arg == "--print-ports") {
      portsOnly = true;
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
  std::fflush(stdout);

  int received = 0;
  sigwait(&stopSignals, &received);
  sim->Stop();
  return 0;
}
