// The bytes of a former fleet run's results.jsonl that a resume reads: the done controllers are
// taken by address and port, or the file is refused with a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "jobs/FleetRecord.h"
#include "jobs/JobSteps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char* action : {"backup", "setClock"}) {
    std::map<std::string, nlohmann::json> done;
    std::string error;
    const bool read =
        corvane::ParseDoneControllers(text, "results.jsonl", corvane::FindFleetAction(action), done, error);
    if (read != error.empty()) std::abort();
    for (const auto& [key, line] : done)
      if (key.find(':') == std::string::npos || !line.is_object()) std::abort();
  }
  return 0;
}
