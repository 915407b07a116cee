/*
 * Looks a channel kind up by its word, comparing each byte of the given word in upper case against
 * the table's words, and builds the list of all the words once for messages.
 */
#include "protocol/ChannelKinds.h"

#include <cctype>
#include <iterator>
#include <string>

namespace corvane {

// ChannelKindOf indexes kChannelKinds by the enum's value, so a row out of order would hand back
// another kind's word, letter and carriage. This check covers the Route row only.
static_assert(ChannelKindOf(ChannelName::Route).name == ChannelName::Route,
              "the table's rows stand in the order of ChannelName");

std::optional<ChannelName> ChannelNameFromWord(std::string_view word) {
  for (const ChannelKindRow& row : kChannelKinds) {
    const std::string_view own = row.word;
    if (own.size() != word.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < own.size() && same; ++i)
      same = std::toupper(static_cast<unsigned char>(word[i])) == own[i];
    if (same) return row.name;
  }
  return std::nullopt;
}

const char* ChannelWords() {
  // Built on the first call only. The string is static, so the returned pointer stays valid for
  // the rest of the program.
  static const std::string words = [] {
    std::string text;
    const std::size_t count = std::size(kChannelKinds);
    for (std::size_t i = 0; i < count; ++i) {
      // With five rows this gives "UDP, TCP, SERIAL, USB or ROUTE": ", " goes before every word
      // but the last, and " or " before the last.
      if (i > 0) text += i + 1 == count ? " or " : ", ";
      text += kChannelKinds[i].word;
    }
    return text;
  }();
  return words.c_str();
}

}  // namespace corvane
