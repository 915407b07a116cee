/*
 * Turns controller names into single git ref name levels and back, and builds or reads the
 * "controllers/" branch for a controller. EncodeBranchLevel escapes byte by byte as "%" plus two
 * uppercase hex digits, DecodeBranchLevel reverses any such triple, and ControllerBranch and
 * ControllerOfBranch put the two around the root and an optional site level.
 */
#include "history/BranchName.h"

#include <cctype>

namespace corvane {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Bytes that git refuses anywhere in a ref name, and the escape character itself.
bool NeedsEscape(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case ' ':
    case '~':
    case '^':
    case ':':
    case '?':
    case '*':
    case '[':
    case '\\':
    case '/':
    case '%':
      return true;
    default:
      return false;
  }
}

void Escape(std::string& out, unsigned char c) {
  out += '%';
  // High half of the byte first, then the low half: ':' (0x3A) gives "%3A".
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string EncodeBranchLevel(const std::string& text) {
  if (text.empty()) return "%";  // "%" alone decodes to nothing: an empty name stays distinct
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Dots are escaped only where a ref level forbids them: first, right after another dot, or
    // last; "a..b" becomes "a.%2Eb" and ".x" becomes "%2Ex".
    const bool leadingDot = i == 0 && c == '.';
    const bool secondDot = c == '.' && i > 0 && text[i - 1] == '.';
    const bool atBrace = c == '@' && i + 1 < text.size() && text[i + 1] == '{';
    const bool lastDot = c == '.' && i + 1 == text.size();
    if (NeedsEscape(c) || leadingDot || secondDot || atBrace || lastDot)
      Escape(out, c);
    else
      out += static_cast<char>(c);
  }
  // Git refuses a level that is just "@", so the lone "@" is written escaped.
  if (out == "@") return "%40";
  // A level ending in ".lock" is taken for a lock file.
  if (out.size() >= 5 && out.compare(out.size() - 5, 5, ".lock") == 0) out.replace(out.size() - 5, 1, "%2E");
  return out;
}

std::string DecodeBranchLevel(const std::string& level) {
  if (level == "%") return {};
  std::string out;
  for (std::size_t i = 0; i < level.size(); ++i) {
    // Only a "%" followed by two hex digits of either case decodes; any other "%" is kept as it
    // is.
    if (level[i] == '%' && i + 2 < level.size() && HexValue(level[i + 1]) >= 0 &&
        HexValue(level[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(level[i + 1]) * 16 + HexValue(level[i + 2]));
      i += 2;
    } else {
      out += level[i];
    }
  }
  return out;
}

std::string ControllerBranch(const std::string& site, const std::string& name) {
  std::string branch = kControllerBranchRoot;
  if (!site.empty()) branch += EncodeBranchLevel(site) + "/";
  return branch + EncodeBranchLevel(name);
}

std::optional<std::string> ControllerOfBranch(const std::string& branch) {
  const std::string root = kControllerBranchRoot;
  // Every level is encoded, so no "/" sits inside one, and the text after the last slash is the
  // name with or without a site level before it.
  if (branch.compare(0, root.size(), root) != 0 || branch.size() == root.size()) return std::nullopt;
  const std::size_t slash = branch.rfind('/');
  return DecodeBranchLevel(branch.substr(slash + 1));
}

}  // namespace corvane
