#include "Verbs.h"

namespace corvane::probe {

const std::vector<Verb>& AllVerbs() {
  static const std::vector<Verb> verbs = {
      {"ident", "", "identification, program, sizes and run state (the default verb)", 0, 0, true, false, RunIdent},
  };
  return verbs;
}

const Verb* FindVerb(const std::string& name) {
  for (const Verb& verb : AllVerbs())
    if (name == verb.name) return &verb;
  return nullptr;
}

}  // namespace corvane::probe
