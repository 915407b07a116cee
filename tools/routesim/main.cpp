// routesim: a routing-service simulator on loopback, forwarding to controllers over UDP.
//   routesim --user NAME --password-env VAR --plc NAME=ADDRESS:PORT [--port N] [switches]
// Prints the bound port, then serves until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "jobs/ExitCodes.h"
#include "jobs/VersionText.h"
#include "routesim/RouteSimulator.h"

namespace {

// A test tool beside plcsim, with the family's exit statuses: 0 after serving, 1 when it cannot
// start, 64 for wrong options.
int Usage(const char* program, std::FILE* out = stderr) {
  // Returns kExitUsage so error paths can end with return Usage(...); for --help the return value
  // is dropped and main exits with kExitSuccess.
  std::fprintf(
      out,
      "usage: %s --user NAME --password-env VAR --plc NAME=ADDRESS:PORT... [--port N] [--bind ADDRESS]\n"
      "          [--login-token TOKEN] [--select-token TOKEN] [--proof-case-flipped] [--wrong-echo]\n"
      "          [--silent] [--stale-sequence] [--leading-bytes] [--reply-in-pieces]\n"
      "  The password is read from the named environment variable, never from the command line.\n",
      program);
  return corvane::kExitUsage;
}

bool ParseController(const std::string& text, routesim::RouteSimConfig& config) {
  const auto equals = text.find('=');
  const auto colon = text.rfind(':');
  if (equals == std::string::npos || colon == std::string::npos || colon < equals) return false;
  const long port = std::strtol(text.c_str() + colon + 1, nullptr, 10);
  if (port <= 0 || port > 65535) return false;
  config.controllers[text.substr(0, equals)] = {text.substr(equals + 1, colon - equals - 1),
                                                static_cast<uint16_t>(port)};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  routesim::RouteSimConfig config;
  routesim::RouteSimSwitches switches;
  std::string user, passwordVariable;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      Usage(argv[0], stdout);
      return corvane::kExitSuccess;
    } else if (arg == "--version" || arg == "-V") {
      std::fputs(corvane::VersionText("routesim").c_str(), stdout);
      return corvane::kExitSuccess;
    } else if (arg == "--user" && value) {
      user = argv[++i];
    } else if (arg == "--password-env" && value) {
      passwordVariable = argv[++i];
    } else if (arg == "--plc" && value) {
      if (!ParseController(argv[++i], config)) return Usage(argv[0]);
    } else if (arg == "--port" && value) {
      config.port = static_cast<uint16_t>(std::strtol(argv[++i], nullptr, 10));
    } else if (arg == "--bind" && value) {
      config.bindAddress = argv[++i];
    } else if (arg == "--login-token" && value) {
      switches.loginToken = argv[++i];
    } else if (arg == "--select-token" && value) {
      switches.selectToken = argv[++i];
    } else if (arg == "--proof-case-flipped") {
      switches.proofCaseFlipped = true;
    } else if (arg == "--wrong-echo") {
      switches.wrongEcho = true;
    } else if (arg == "--silent") {
      switches.silent = true;
    } else if (arg == "--stale-sequence") {
      switches.staleSequence = true;
    } else if (arg == "--leading-bytes") {
      switches.leadingBytes = true;
    } else if (arg == "--reply-in-pieces") {
      switches.replyInPieces = true;
    } else {
      // Any unknown word, and any option missing its value at the end, is a usage error.
      return Usage(argv[0]);
    }
  }
  // The password comes only from the environment. An empty variable name, an unset variable or a
  // missing --user is a usage error, and exactly one user is configured.
  const char* password = passwordVariable.empty() ? nullptr : std::getenv(passwordVariable.c_str());
  if (user.empty() || password == nullptr) return Usage(argv[0]);
  config.users[user] = password;

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // The stop signals are blocked before the simulator exists, so any thread started afterwards
  // inherits the mask and the signals stay pending for sigwait instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  routesim::RouteSimulator sim(config);
  // The parsed switches replace the simulator's set in one update before Start.
  sim.UpdateSwitches([&](routesim::RouteSimSwitches& s) { s = switches; });
  std::string error;
  if (!sim.Start(error)) {
    std::fprintf(stderr, "routesim: %s\n", error.c_str());
    return corvane::kExitOperationFailed;
  }
  std::printf("%u\n", static_cast<unsigned>(sim.Port()));
  // The bound port is flushed at once because stdout is fully buffered when it is a pipe, and a
  // parent reading it would otherwise wait.
  std::fflush(stdout);
  int received = 0;
  // Blocks until SIGINT or SIGTERM arrives; the simulator is then stopped and the tool exits with
  // kExitSuccess.
  sigwait(&stopSignals, &received);
  sim.Stop();
  return corvane::kExitSuccess;
}
