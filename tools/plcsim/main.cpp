// plcsim: emulates Orvex controllers on UDP so Corvane can be tried without a plant.
//   plcsim CONFIG.json [--log FILE] [--print-ports] [--tcp] [--serial]
// Prints one line per controller once it listens, then serves until SIGINT or SIGTERM. With --tcp
// each controller also answers on a TCP port, with --serial on a pseudo-terminal of its own.
#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "jobs/ExitCodes.h"
#include "jobs/VersionText.h"
#include "plcsim/LineServers.h"
#include "plcsim/Simulator.h"

namespace {

using namespace corvane;

// Called with stdout for --help and with stderr when there are no arguments at all.
void Usage(std::FILE* out) {
  std::fputs(
      "usage: plcsim CONFIG.json [--log FILE] [--print-ports] [--tcp] [--serial]\n"
      "       plcsim --help | --version\n"
      "  --log FILE      append every request as one JSON line to FILE\n"
      "  --print-ports   print only the bound port of each controller, one per line\n"
      "  --tcp           also answer over TCP; prints NAME tcp ADDRESS:PORT\n"
      "  --serial        also answer on a pseudo-terminal; prints NAME serial DEVICE\n"
      "exit status:\n"
      "  0    stopped by SIGINT or SIGTERM after serving\n"
      "  1    a controller could not start (its port taken, no pseudo-terminal)\n"
      "  64   wrong options\n"
      "  65   the configuration is not valid\n"
      "  66   the configuration file is missing or unreadable\n"
      "  73   the request log cannot be opened\n",
      out);
}

// Always returns 64, so callers can write return UsageError(...).
int UsageError(const std::string& text) {
  std::fprintf(stderr, "plcsim: %s\nRun 'plcsim --help' for the usage.\n", text.c_str());
  return kExitUsage;
}

// Prints the error and hands back the status, so each failure below can return in one line.
int Failed(int status, const std::string& error) {
  std::fprintf(stderr, "plcsim: %s\n", error.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string configPath, logPath;
  bool portsOnly = false, tcp = false, serial = false;
  // The first argument not starting with '-' becomes the configuration; a second one, an empty
  // argument, an unknown option or a trailing --log without a FILE stops with 64. --help and
  // --version return at once, but only if no earlier argument failed.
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
      Usage(stdout);
      return kExitSuccess;
    } else if (arg == "--version" || arg == "-V") {
      std::fputs(VersionText("plcsim").c_str(), stdout);
      return kExitSuccess;
    } else if (!arg.empty() && arg[0] != '-' && configPath.empty()) {
      configPath = arg;
    } else {
      return UsageError(arg == "--log" ? "--log needs a FILE" : "no option " + arg);
    }
  }
  // Checked after the loop, which did nothing in this case: bare "plcsim" gets the full usage on
  // standard error instead of the one-line hint.
  if (argc == 1) {
    Usage(stderr);
    return kExitUsage;
  }
  if (configPath.empty()) return UsageError("the configuration file (CONFIG.json) is missing");
  // An unreadable or missing file gives 66 here, so the 65 below means the file was read but its
  // contents were refused.
  if (::access(configPath.c_str(), R_OK) != 0)
    return Failed(kExitNoInput, "cannot read " + configPath + ": " + std::strerror(errno));

  // Block the stop signals before any thread starts, so that only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // The mask is set on the main thread, and threads started later take it over, so SIGINT and
  // SIGTERM stay pending for sigwait instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::string error;
  plcsim::SimulatorConfig config;
  if (!plcsim::ReadConfigFile(configPath, config, error)) return Failed(kExitDataError, error);
  // The request log (--log, else the configuration's) is opened apart, so that a log that cannot be
  // made is told from a configuration that cannot be used.
  const std::string requestLog = logPath.empty() ? config.requestLog : logPath;
  config.requestLog.clear();
  auto sim = plcsim::Simulator::FromConfig(config, error);
  if (!sim) return Failed(kExitDataError, configPath + ": " + error);
  if (!requestLog.empty() && !sim->SetRequestLogFile(requestLog, error))
    return Failed(kExitCannotCreate, error);
  // Start binds every controller before any line is printed; if one port is taken, nothing is
  // listed and the status is 1.
  if (!sim->Start(error)) return Failed(kExitOperationFailed, error);
  // One line per controller in configuration order, after all have bound, with the port actually
  // bound; for example port 0 in the configuration shows the port the system chose.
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
      // TCP first tries the same port number as the controller's UDP socket, e.g. 40123 for both;
      // if that fails it lets the system choose, and only the second failure's error is reported.
      if (!server->Start(c.bindAddress, sim->Port(i), error) && !server->Start(c.bindAddress, 0, error))
        return Failed(kExitOperationFailed, error);
      std::printf("%s tcp %s:%u\n", c.name.c_str(), c.bindAddress.c_str(),
                  static_cast<unsigned>(server->Port()));
      // The servers are kept in these vectors so that they live until a stop signal arrives.
      tcpServers.push_back(std::move(server));
    }
    if (serial) {
      auto server = std::make_unique<plcsim::SerialServer>(sim->controller(i));
      if (!server->Start(error)) return Failed(kExitOperationFailed, error);
      std::printf("%s serial %s\n", c.name.c_str(), server->DevicePath().c_str());
      serialServers.push_back(std::move(server));
    }
  }
  // Scripts that read the listed ports through a pipe would otherwise see nothing, because output
  // to a pipe is buffered and the process now blocks.
  std::fflush(stdout);

  int received = 0;
  // Blocks until SIGINT or SIGTERM; which of the two arrived does not matter.
  sigwait(&stopSignals, &received);
  // The TCP and serial servers are destroyed before the simulator stops, since each was built on
  // one of its controllers.
  tcpServers.clear();
  serialServers.clear();
  sim->Stop();
  // Reached only after a stop signal, hence 0.
  return kExitSuccess;
}
