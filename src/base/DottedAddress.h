// Dotted IPv4 addresses as people type them. Every place that takes an address from a person or a
// file reads it here, the way the connection reads it: four decimal numbers, where a leading zero
// means nothing ("010" is ten). The C library's own reading (inet_aton, and getaddrinfo through it)
// takes "010" as octal eight, "0x0a" as hexadecimal and "10.1" as 10.0.0.1; a search or a record
// that read the text that way would reach another controller than the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

// Four decimal numbers of 0 to 255 separated by dots, nothing else; the address in network byte
// order. Nothing for any other text.
std::optional<std::uint32_t> ParseDottedAddress(std::string_view text);

// Whether the text is meant as a number rather than a host name: digits and dots only, or a form
// the C library would read as an address of its own (octal, hexadecimal, fewer than four parts).
// Such a text is never handed to a resolver: it is an address read by ParseDottedAddress, or none.
bool MeantAsNumericAddress(std::string_view text);

}  // namespace corvane
