// The bytes of JOBS.JSONL, which console jobs, fleet runs and the window append to and anyone who
// can write the data folder can change: lines that are no record are skipped, never fatal, and no
// more records are kept than asked for, newest first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "jobs/JobHistory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::size_t limit : {std::size_t{2}, corvane::kJobHistoryLimit}) {
    const corvane::JobHistory history = corvane::ParseJobHistory(text, "JOBS.JSONL", limit);
    if (history.entries.size() > limit) std::abort();
    for (std::size_t i = 1; i < history.entries.size(); ++i)
      if (history.entries[i - 1].started < history.entries[i].started) std::abort();
    if (history.skipped < 0) std::abort();
  }
  return 0;
}
