// A directory listing from the controller through the line splitter and the walk's repeat check.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/PlcListing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // An exact-size copy lets AddressSanitizer catch any read past the listing.
  const std::vector<char> text(data, data + size);
  const std::vector<std::string> lines = corvane::ListingLines(std::string_view(text.data(), text.size()));
  corvane::ListingWalk walk;
  walk.Visit("//");
  for (const std::string& line : lines) {
    if (line.empty() || line.find('\n') != std::string::npos || line.find('\0') != std::string::npos)
      __builtin_trap();
    if (!corvane::IsDirectoryLine(line)) continue;
    if (walk.Visit(line) == corvane::ListingWalk::Step::Enter) walk.Leave();
  }
  return 0;
}
