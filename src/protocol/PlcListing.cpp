/*
 * Splits a directory listing from the controller into its lines and keeps track of the directories
 * a recursive listing has entered.
 */
#include "protocol/PlcListing.h"

#include <cctype>

namespace corvane {

std::vector<std::string> ListingLines(std::string_view text) {
  const std::size_t zero = text.find('\0');
  // Whatever follows the first NUL is ignored: "a\nb\n\nc" gives only "a" and "b", since the empty
  // line also ends the listing.
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end == start) break;  // an empty line ends the listing
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

ListingWalk::Step ListingWalk::Visit(std::string_view directory) {
  // Depth is checked before the path is recorded, so a level refused as too deep leaves nothing in
  // seen_.
  if (depth_ >= kMaxDepth) return Step::TooDeep;
  std::string key(directory);
  // The key is upper-cased, so two spellings of one directory that differ only in case count as
  // the same directory.
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!seen_.insert(std::move(key)).second) return Step::Repeated;
  ++depth_;
  return Step::Enter;
}

}  // namespace corvane
