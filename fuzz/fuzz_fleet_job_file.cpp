// A fleet job file's bytes, as anyone who may write the file can make them: the reader either
// takes the file with at least one controller, or refuses it with a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "jobs/FleetJobFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  corvane::FleetJob job;
  std::string error;
  // Relative names (projects, password files) lie in a folder that does not exist.
  const bool read = corvane::ParseFleetJob(text, "/nonexistent-fuzz-folder/job.json", {}, job, error);
  if (read != error.empty()) std::abort();
  if (read) {
    if (job.controllers.empty() || job.action == nullptr) std::abort();
    std::set<std::string> keys;
    for (const auto& controller : job.controllers)
      if (!keys.insert(controller.Key()).second) std::abort();
  }
  return 0;
}
