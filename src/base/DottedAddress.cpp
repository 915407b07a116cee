/*
 * Reads dotted IPv4 text digit by digit instead of through the C library, and tells texts meant as
 * numbers apart from host names.
 */
#include "base/DottedAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

namespace corvane {

std::optional<std::uint32_t> ParseDottedAddress(std::string_view text) {
  std::uint32_t hostOrder = 0;
  std::size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    const std::size_t start = pos;
    unsigned value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      // Checked after each digit, so a long run of digits cannot overflow: "256" fails at its last
      // digit, while "010" is read as ten.
      if (value > 255) return std::nullopt;
      ++pos;
    }
    if (pos == start) return std::nullopt;
    hostOrder = hostOrder << 8 | value;
  }
  // Anything after the fourth number, such as "1.2.3.4.5" or a port, is refused.
  if (pos != text.size()) return std::nullopt;
  return htonl(hostOrder);
}

bool MeantAsNumericAddress(std::string_view text) {
  // inet_aton catches numeric forms that hold letters, such as "0x0a".
  if (!text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos) return true;
  in_addr parsed{};
  return inet_aton(std::string(text).c_str(), &parsed) != 0;
}

}  // namespace corvane
