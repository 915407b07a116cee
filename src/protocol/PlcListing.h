#pragma once
// Directory listings of the memory card: the text a directory opened for reading returns, one full
// controller path per line, subdirectories ending with "/".
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The lines of a listing: the text up to its first zero byte, split at "\n", up to the first empty
// line (which ends the listing even when more lines follow) or the end. A last line without "\n"
// counts.
std::vector<std::string> ListingLines(std::string_view text);

inline bool IsDirectoryLine(std::string_view line) {
  return !line.empty() && line.back() == '/';
}

// The directories of one recursive listing. A controller that names a directory inside itself, or
// leads back to one already listed, would otherwise make the walk endless; nesting is bounded too.
class ListingWalk {
 public:
  static constexpr std::size_t kMaxDepth = 64;
  enum class Step { Enter, Repeated, TooDeep };

  // Call before listing `directory`; on Enter, call Leave when its listing is done.
  Step Visit(std::string_view directory);
  void Leave() { --depth_; }
  std::size_t Depth() const { return depth_; }

 private:
  std::set<std::string> seen_;  // upper-cased: the card ignores case in names
  std::size_t depth_ = 0;
};

}  // namespace corvane
