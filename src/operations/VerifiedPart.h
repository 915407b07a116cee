#pragma once
// One line of a load's verification, kept for the job record beside the log line.
#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

struct VerifiedPart {
  std::string part;                   // "PROGRAM CODE X.701", "DISK FILE //A/B", ...
  std::string result;                 // "ok", "differs" or "missing"
  std::optional<uint64_t> differsAt;  // the first differing byte, counted from 0
};

}  // namespace corvane
