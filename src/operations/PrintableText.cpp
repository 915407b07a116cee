/*
 * Copies text byte by byte into a new string, keeping printable bytes and escaping controls. Each
 * step takes ASCII or a control as one byte, a well-formed UTF-8 sequence whole, or any other byte
 * alone. PrintableText and PrintableLines differ only in whether a line feed stays raw.
 */
#include "operations/PrintableText.h"

namespace corvane {
namespace {

// Example: 0x1b becomes "\x1b", always two lowercase hex digits.
void AppendEscaped(std::string& out, unsigned char byte) {
  static const char kHex[] = "0123456789abcdef";
  switch (byte) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
  }
}

// The length of the well-formed UTF-8 sequence of two or more bytes at `i`, else 0.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto at = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = at(i);
  // C2–DF lead two bytes, E0–EF three and F0–F4 four. 80–C1 and F5–FF lead nothing. Only the lead
  // byte and the 10xxxxxx form of each continuation byte are checked.
  std::size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                       : lead >= 0xe0 && lead <= 0xef ? 3
                       : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                      : 0;
  // A sequence cut off by the end of the text counts as no sequence.
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k)
    if ((at(i + k) & 0xc0) != 0x80) return 0;
  return length;
}

std::string Escape(std::string_view text, bool keepLineFeeds) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Includes DEL (0x7f) along with the C0 range.
    if (byte < 0x20 || byte == 0x7f) {
      if (byte == '\n' && keepLineFeeds)
        out += '\n';
      else
        AppendEscaped(out, byte);
      ++i;
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++i;
    } else if (const std::size_t length = Utf8Length(text, i); length > 0) {
      // U+0080 to U+009F: C2 80 to C2 9F.
      const bool c1 = byte == 0xc2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f;
      // Example: C2 85 becomes "\xc2\x85", while C3 A9 is copied as it is.
      for (std::size_t k = 0; k < length; ++k) {
        if (c1)
          AppendEscaped(out, static_cast<unsigned char>(text[i + k]));
        else
          out += text[i + k];
      }
      i += length;
    } else {
      // A lone 0x80–0x9f is a C1 control and is escaped. A lone 0xA0–0xFF, such as 0xE9, is kept
      // as a code-page character.
      if (byte <= 0x9f)
        AppendEscaped(out, byte);
      else
        out += static_cast<char>(byte);
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string PrintableText(std::string_view text) {
  return Escape(text, false);
}

std::string PrintableLines(std::string_view text) {
  return Escape(text, true);
}

}  // namespace corvane
