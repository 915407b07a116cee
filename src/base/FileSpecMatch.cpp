#include "base/FileSpecMatch.h"

#include <cctype>

namespace corvane {
namespace {

bool SameLetter(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

}  // namespace

bool MatchesFileSpec(const std::string& text, const std::string& mask) {
  if (mask == "*.*") return true;
  // Greedy walk that remembers the last "*" and retries from there: linear in practice and
  // never exponential, whatever the mask holds.
  std::size_t t = 0, m = 0;
  std::size_t starMask = std::string::npos, starText = 0;
  while (t < text.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starText = t;
    } else if (m < mask.size() && (mask[m] == '?' || SameLetter(mask[m], text[t]))) {
      ++m;
      ++t;
    } else if (starMask != std::string::npos) {
      m = starMask + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

}  // namespace corvane
