/*
 * Turns version numbers into text and reads the versions of the running program and of the system.
 * IntVersionToText prints a 32-bit value as its high and low 16-bit halves. FileVersionText parses
 * the compiled-in CORVANE_VERSION into four 16-bit parts, packs them into two such values and
 * prints both, but only for a path that resolves to the running executable. WindowsVersion takes
 * the first two numbers of the release that uname reports.
 */
#include "projects/StringVersion.h"

#include <sys/utsname.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/KeloError.h"

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0.0.0"
#endif

namespace corvane {
namespace {

// Reads up to four dot-separated numbers; missing ones count as 0.
std::array<std::uint32_t, 4> ParseVersionParts(const char* text) {
  std::array<std::uint32_t, 4> parts{};
  const char* p = text;
  for (auto& part : parts) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(p, &end, 10);
    if (end == p) break;
    // Each part keeps only its low 16 bits so that it fits half of a packed word: 70000 becomes
    // 4464.
    part = static_cast<std::uint32_t>(value & 0xFFFFu);
    if (*end != '.') break;
    p = end + 1;
  }
  return parts;
}

bool IsRunningExecutable(const std::string& path) {
  std::error_code ec;
  // Both paths are resolved with symlinks followed, so a link to the executable also matches; any
  // error, such as a missing file, gives false.
  const auto self = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) return false;
  const auto other = std::filesystem::canonical(path, ec);
  return !ec && other == self;
}

}  // namespace

std::string IntVersionToText(std::uint32_t version, bool hexadecimal) {
  std::string text = "0.0";
  try {
    char buffer[32];
    const unsigned high = version >> 16;
    const unsigned low = version & 0xFFFFu;
    // At most eleven characters ("65535.65535"), so 32 bytes always suffice; 0x000A000B gives
    // "10.11", or "A.B" in hexadecimal.
    const int n = std::snprintf(buffer, sizeof buffer, hexadecimal ? "%X.%X" : "%u.%u", high, low);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) throw KeloError("formatting failed");
    text.assign(buffer, static_cast<std::size_t>(n));
  } catch (const std::exception& caught) {
    throw KeloError("An error has occured while converting integer version to string\n" +
                        ThrowLocation("stringversion", __LINE__),
                    0, caught);
  }
  return text;
}

std::string FileVersionText(const std::string& path) {
  if (path.empty() || !IsRunningExecutable(path)) return {};
  const auto parts = ParseVersionParts(CORVANE_VERSION);
  const std::uint32_t high = (parts[0] << 16) | parts[1];
  const std::uint32_t low = (parts[2] << 16) | parts[3];
  return IntVersionToText(high, false) + "." + IntVersionToText(low, false);
}

void WindowsVersion(std::uint32_t& major, std::uint32_t& minor) {
  major = 0;
  minor = 0;
  struct utsname name {};
  if (uname(&name) != 0) return;
  unsigned a = 0, b = 0;
  // A release such as "6.1.0-13" gives 6 and 1; a single readable number leaves the minor at 0,
  // and none leaves both at 0.
  if (std::sscanf(name.release, "%u.%u", &a, &b) >= 1) {
    major = a;
    minor = b;
  }
}

}  // namespace corvane
