#pragma once
// The verbs of corvane-probe. Each verb group lives in a file of its own and registers its verbs
// in the table of Verbs.cpp.
#include <string>
#include <vector>

#include "ProbeContext.h"

namespace corvane::probe {

struct Verb {
  const char* name;
  const char* usage;  // arguments, for the help text
  const char* help;
  std::size_t minArguments;
  std::size_t maxArguments;
  // Whether the verb needs an open, identified channel before it runs.
  bool connects;
  // Verbs such as a network scan are given without an ADDRESS.
  bool addressless;
  int (*run)(const ProbeOptions& options, TSynZebLinkL3& com);
};

const std::vector<Verb>& AllVerbs();
const Verb* FindVerb(const std::string& name);

}  // namespace corvane::probe
