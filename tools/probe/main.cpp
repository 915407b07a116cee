// corvane-probe: the technician's look under the hood of one controller.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ProbeContext.h"
#include "Verbs.h"

namespace {

using corvane::probe::ProbeOptions;

void Usage() {
  std::fprintf(stderr,
               "usage: corvane-probe [ADDRESS] [--port N] [--timeout MS] [--user U --password-env VAR] [VERB ARGS...]\n"
               "verbs:\n");
  for (const auto& verb : corvane::probe::AllVerbs())
    std::fprintf(stderr, "  %s %s\n      %s\n", verb.name, verb.usage, verb.help);
}

bool ParseNumber(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value >= low && value <= high;
}

bool ParseOptions(int argc, char** argv, ProbeOptions& options) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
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
    } else if (arg.rfind("--", 0) == 0) {
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.empty()) return false;
  std::size_t next = 0;
  const corvane::probe::Verb* first = corvane::probe::FindVerb(positional[0]);
  if (first == nullptr || !first->addressless) options.address = positional[next++];
  if (next < positional.size()) options.verb = positional[next++];
  options.arguments.assign(positional.begin() + static_cast<std::ptrdiff_t>(next), positional.end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ProbeOptions options;
  if (!ParseOptions(argc, argv, options)) {
    Usage();
    return 64;
  }
  const corvane::probe::Verb* verb = corvane::probe::FindVerb(options.verb);
  if (verb == nullptr || options.arguments.size() < verb->minArguments ||
      options.arguments.size() > verb->maxArguments) {
    std::fprintf(stderr, "error: unknown verb or wrong arguments: '%s'\n", options.verb.c_str());
    Usage();
    return 64;
  }
  corvane::TSynZebLinkL3 com;
  if (verb->connects) {
    if (const int status = corvane::probe::Connect(options, com); status != 0) return status;
  }
  return verb->run(options, com);
}
