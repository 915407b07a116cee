// The bytes of a backup archive's MANIFEST.JSON, which comes with an archive of any origin: its
// entries are read, or it is refused with a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "operations/ArchiveManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::map<std::string, corvane::FileSum> entries;
  std::string problem;
  if (!corvane::ParseManifestEntries(text, entries, problem) && problem.empty()) std::abort();
  return 0;
}
