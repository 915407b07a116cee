#pragma once
// The routing service's light scrambling of names (hexadecimal text) and of DATA.BIN payloads
// (in place). It hides nothing from a determined reader; it only keeps names and packets from
// showing in plain text on the wire.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::Kelo {

// 2n + 2 upper-case hexadecimal digits for n characters: a start byte, then each byte is the
// previous one minus the character minus 1 (modulo 256).
std::string ScrambleText(std::string_view text, uint8_t start);
// As above with a start byte drawn from std::random_device.
std::string ScrambleText(std::string_view text);
// The text back; nothing when `digits` is not pairs of upper-case hexadecimal digits.
std::optional<std::string> UnscrambleText(std::string_view digits);

// The first byte stays and starts the chain; the length does not change.
void ScrambleBytes(uint8_t* data, std::size_t length);
void UnscrambleBytes(uint8_t* data, std::size_t length);

}  // namespace corvane::Kelo
