/*
 * Splits a text into the pieces between delimiters, searching with find from just past each
 * delimiter.
 */
#include "base/SplitText.h"

namespace corvane {

StringList SplitText(const std::string& text, char delimiter) {
  StringList items;
  std::size_t start = 0;
  // The loop stops at the end of the text, so "a,b," gives a and b, and an empty text gives an
  // empty list.
  while (start < text.size()) {
    const std::size_t end = text.find(delimiter, start);
    if (end == std::string::npos) {
      items.push_back(text.substr(start));
      break;
    }
    items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

}  // namespace corvane
