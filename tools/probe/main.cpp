// corvane-probe: the technician's look under the hood of one controller.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ProbeContext.h"
#include "Verbs.h"
#include "jobs/ExitCodes.h"
#include "jobs/VersionText.h"

namespace {

using corvane::probe::ProbeChannel;
using corvane::probe::ProbeOptions;

// Help text is the fixed head plus one entry per verb in table order; it goes to stdout for --help
// and to stderr after a usage error.
void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: corvane-probe [ADDRESS] [--port N] [--timeout MS] [--user U --password-env VAR] [VERB "
               "ARGS...]\n"
               "       corvane-probe --channel tcp ADDRESS ... | --channel serial DEVICE [--baud B] "
               "[--station S] ...\n"
               "       corvane-probe --channel usb [--station S] [--d2xx LIBRARY] ...\n"
               "       corvane-probe --channel route HOST:PORT NAME --route-user U --route-password-env VAR\n"
               "                     [--application-id ID] [--service-id ID] [--scrambled] ...\n"
               "       corvane-probe --help | --version\n"
               "exit status:\n"
               "  0    done; compare: the same\n"
               "  1    the request failed\n"
               "  3    compare: the controller differs from the project\n"
               "  64   wrong options, verb or arguments, or a password variable that is not set\n"
               "  66   compare: the project is missing or unreadable\n"
               "  69   nothing answered, or the channel did not open\n"
               "  73   compare: no scratch folder could be made\n"
               "  77   access refused: a login is needed or was refused\n"
               "verbs:\n");
  for (const auto& verb : corvane::probe::AllVerbs())
    std::fprintf(out, "  %s %s\n      %s\n", verb.name, verb.usage, verb.help);
}

// Base-10 parse that accepts a value only when strtol consumed at least one digit, nothing trails
// it and it lies in [low, high]. '80x', '' and, for the port, '70000' all fail, while leading
// spaces pass because strtol skips them.
bool ParseNumber(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value >= low && value <= high;
}

bool ParseOptions(int argc, char** argv, ProbeOptions& options) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option whose value would lie past the end has hasValue false, falls through to the '--'
    // branch and fails. So 'info --port' at the end is a usage error rather than a silent default.
    const bool hasValue = i + 1 < argc;
    long number = 0;
    if (arg == "--port" && hasValue) {
      if (!ParseNumber(argv[++i], 1, 65535, number)) return false;
      options.port = static_cast<uint16_t>(number);
    } else if (arg == "--timeout" && hasValue) {
      if (!ParseNumber(argv[++i], -1, 600000, number)) return false;
      options.timeoutMs = static_cast<int>(number);
    } else if (arg == "--user" && hasValue) {
      options.user = argv[++i];
    } else if (arg == "--password-env" && hasValue) {
      options.passwordVariable = argv[++i];
    } else if (arg == "--channel" && hasValue) {
      const std::string channel = argv[++i];
      // serial needs one word after it and route needs two; without them the branch falls to the
      // final check and fails. 'udp' is accepted and leaves options.channel unchanged, and any
      // other name fails.
      if (channel == "tcp") {
        options.channel = ProbeChannel::Tcp;
      } else if (channel == "usb") {
        options.channel = ProbeChannel::Usb;
      } else if (channel == "serial" && i + 1 < argc) {
        options.channel = ProbeChannel::Serial;
        options.device = argv[++i];
      } else if (channel == "route" && i + 2 < argc) {
        options.channel = ProbeChannel::Route;
        options.routeServer = argv[++i];
        options.routePlc = argv[++i];
      } else if (channel != "udp") {
        return false;
      }
    } else if (arg == "--baud" && hasValue) {
      options.baud = argv[++i];
    } else if (arg == "--station" && hasValue) {
      options.station = argv[++i];
    } else if (arg == "--d2xx" && hasValue) {
      options.d2xxLibrary = argv[++i];
    } else if (arg == "--route-user" && hasValue) {
      options.routeUser = argv[++i];
    } else if (arg == "--route-password-env" && hasValue) {
      options.routePasswordVariable = argv[++i];
    } else if (arg == "--application-id" && hasValue) {
      options.applicationId = argv[++i];
    } else if (arg == "--service-id" && hasValue) {
      options.serviceId = argv[++i];
    } else if (arg == "--scrambled") {
      options.scrambled = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--data") {
      options.compareData = true;
    } else if (arg.rfind("--", 0) == 0) {
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  // Only the IP channels take an address; the others are named by their options.
  const bool needsAddress = options.channel == ProbeChannel::Udp || options.channel == ProbeChannel::Tcp;
  // An IP channel with no words at all is a usage error.
  if (positional.empty() && needsAddress) return false;
  std::size_t next = 0;
  const corvane::probe::Verb* first = positional.empty() ? nullptr : corvane::probe::FindVerb(positional[0]);
  if (needsAddress && (first == nullptr || !first->addressless)) options.address = positional[next++];
  if (next < positional.size()) options.verb = positional[next++];
  // What follows the verb becomes its arguments, which main counts against the verb's range.
  options.arguments.assign(positional.begin() + static_cast<std::ptrdiff_t>(next), positional.end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvane;
  // --help and --version count only as the sole argument. Anywhere else they fail in ParseOptions
  // as unknown double-dash options, and -h or -V become positional words.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    Usage(stdout);
    return kExitSuccess;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
    std::fputs(VersionText("corvane-probe").c_str(), stdout);
    return kExitSuccess;
  }
  ProbeOptions options;
  if (!ParseOptions(argc, argv, options)) {
    Usage(stderr);
    return kExitUsage;
  }
  const corvane::probe::Verb* verb = corvane::probe::FindVerb(options.verb);
  // An unknown verb and a wrong argument count give the same message and kExitUsage.
  if (verb == nullptr || options.arguments.size() < verb->minArguments ||
      options.arguments.size() > verb->maxArguments) {
    std::fprintf(stderr, "error: unknown verb or wrong arguments: '%s'\n", options.verb.c_str());
    Usage(stderr);
    return kExitUsage;
  }
  // com is made for every verb but opened only for those with connects set; the others receive it
  // unopened.
  corvane::TSynZebLinkL3 com;
  if (verb->connects) {
    // A non-zero status from Connect becomes the exit status, and the verb does not run.
    if (const int status = corvane::probe::Connect(options, com); status != 0) return status;
  }
  return verb->run(options, com);
}
