// The controller path rules and the file-spec matcher on arbitrary bytes. The input is
// "mask\ntext"; the whole input is also taken as one path and as a list of lines.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/FileSpecMatch.h"
#include "base/SplitText.h"
#include "projects/PlcPath.h"

namespace {

// Byte-wise comparison without case; the cast to unsigned char keeps tolower away from negative
// values.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  // Any path taken as valid must be at most 65 bytes, with no byte at or above 0x80, no space and
  // no backslash.
  if (corvane::IsPlcPathValid(input)) {
    if (input.size() > 65) std::abort();
    for (unsigned char c : input) {
      if (c >= 0x80 || c == ' ' || c == '\\') std::abort();
    }
  }
  const auto lines = corvane::SplitText(input, '\n');
  const std::size_t bad = corvane::FirstInvalidPlcPath(lines);
  // The result is 0 or a 1-based line position, and the line at that position must be invalid.
  if (bad > lines.size() || (bad > 0 && corvane::IsPlcPathValid(lines[bad - 1]))) std::abort();

  // "*.TXT\nA.TXT" gives mask "*.TXT" and text "A.TXT"; without a newline the mask is the whole
  // input and the text is empty.
  const std::size_t cut = input.find('\n');
  const std::string mask = cut == std::string::npos ? input : input.substr(0, cut);
  const std::string text = cut == std::string::npos ? std::string() : input.substr(cut + 1);
  const bool match = corvane::MatchesFileSpec(text, mask);
  // "*" and "*.*" must match every text, even an empty one, and a text without wildcards must
  // match itself.
  if (!corvane::MatchesFileSpec(text, "*") || !corvane::MatchesFileSpec(text, "*.*")) std::abort();
  if (!corvane::MatchesFileSpec(text, text.find_first_of("*?") == std::string::npos ? text : "*"))
    std::abort();
  // A mask without wildcards must match exactly when the two are equal ignoring case.
  if (mask.find_first_of("*?") == std::string::npos && match != SameIgnoringCase(text, mask)) std::abort();
  return 0;
}
