/*
 * Converts memory-card paths between the controller's "//" form and a PC folder's SendRoot tree,
 * and converts text between the controller's Latin-1 and UTF-8 for PC names. The controller-to-PC
 * direction checks every path level before building anything, while the PC-to-controller direction
 * only rewrites a matching prefix.
 */
#include "operations/ControllerPaths.h"

#include <algorithm>
#include <cctype>

namespace corvane {
namespace {

bool EqualNoCase(const std::string& a, std::size_t at, const std::string& b) {
  if (a.size() - at < b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[at + i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::optional<std::string> PcPathForControllerPath(const std::string& folder, const std::string& plcPath,
                                                   std::string* why) {
  auto refuse = [why](const char* reason) -> std::optional<std::string> {
    if (why) *why = reason;
    return std::nullopt;
  };
  // At least one character must follow the "//": "//" alone and "/x" are refused.
  if (plcPath.size() < 3 || plcPath[0] != '/' || plcPath[1] != '/')
    return refuse("it does not start with \"//\"");
  const std::string relative = plcPath.substr(2);
  if (relative.find('\0') != std::string::npos) return refuse("it holds a zero byte");
  std::size_t start = 0;
  // Walks the levels between slashes. A doubled or trailing slash yields an empty level, so
  // "//LOG//A.TXT" and "//LOG/" are refused, and "//LOG/../X" is refused for its ".." level.
  for (;;) {
    const std::size_t end = relative.find('/', start);
    const std::string level =
        relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (level.empty()) return refuse("it has an empty level");
    if (level == "." || level == "..") return refuse("it has a \".\" or \"..\" level");
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::string base = folder;
  // One trailing slash is dropped before "/SendRoot/" is added, so folder "C:/bk/" and folder
  // "C:/bk" both give "C:/bk/SendRoot/LOG/A.TXT" for "//LOG/A.TXT".
  if (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/SendRoot/" + relative;
}

StringList ToControllerPaths(const std::string& root, const StringList& pcPaths) {
  std::string prefix = root;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  prefix += "SENDROOT/";
  StringList out;
  out.reserve(pcPaths.size());
  for (const std::string& pcPath : pcPaths) {
    std::string path = pcPath;
    std::replace(path.begin(), path.end(), '\\', '/');
    // Separators are turned before the comparison, so "C:\bk\SendRoot\LOG\A.TXT" under root
    // "C:/bk" matches "C:/bk/SENDROOT/" and becomes "//LOG/A.TXT".
    if (EqualNoCase(path, 0, prefix)) path = "//" + path.substr(prefix.size());
    out.push_back(std::move(path));
  }
  return out;
}

}  // namespace corvane

namespace corvane {

std::string Latin1ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool Utf8ToLatin1(const std::string& text, std::string& latin1) {
  latin1.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      latin1 += text[i];
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size() &&
               (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      // Reverses the two-byte form: 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9. Any other non-ASCII
      // lead byte, or a lead byte with no continuation byte, ends with false, leaving latin1
      // holding only the part converted so far.
      latin1 += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

std::string PcNamePart(const std::string& controllerText) {
  std::string name = Latin1ToUtf8(controllerText);
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

}  // namespace corvane
