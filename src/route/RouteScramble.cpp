/*
 * Turns names into hexadecimal chains and back, and chains payload bytes in place, where each
 * output byte is the previous output byte minus the input byte minus 1. Unscrambling applies the
 * same formula to two neighbouring scrambled bytes, so the first byte only starts the chain and
 * never changes.
 */
#include "route/RouteScramble.h"

#include <random>

namespace corvane::Kelo {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendHex(std::string& out, uint8_t b) {
  out += kDigits[b >> 4];
  out += kDigits[b & 15];
}

}  // namespace

std::string ScrambleText(std::string_view text, uint8_t start) {
  std::string out;
  out.reserve(2 * text.size() + 2);
  uint8_t previous = start;
  AppendHex(out, previous);
  for (char c : text) {
    // Worked: start 0x10 and 'A' (0x41) give 16 - 65 - 1 = -50, which wraps to 0xCE, so "A"
    // becomes "10CE".
    previous = static_cast<uint8_t>(previous - static_cast<uint8_t>(c) - 1);
    AppendHex(out, previous);
  }
  return out;
}

std::string ScrambleText(std::string_view text) {
  // A fresh start byte for every text; std::random_device needs no seeding of its own.
  std::random_device source;
  return ScrambleText(text, static_cast<uint8_t>(source() & 0xFF));
}

std::optional<std::string> UnscrambleText(std::string_view digits) {
  // An empty or odd-length text cannot be whole pairs; a single pair holds only the start byte and
  // yields an empty string.
  if (digits.empty() || digits.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(digits.size() / 2 - 1);
  int previous = -1;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = DigitValue(digits[i]);
    const int low = DigitValue(digits[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    const int current = high * 16 + low;
    if (previous >= 0) out += static_cast<char>(static_cast<uint8_t>(previous - current - 1));
    previous = current;
  }
  return out;
}

void ScrambleBytes(uint8_t* data, std::size_t length) {
  // Runs forward because each step needs the already scrambled byte before it; lengths 0 and 1
  // leave the data unchanged.
  for (std::size_t k = 1; k < length; ++k) data[k] = static_cast<uint8_t>(data[k - 1] - data[k] - 1);
}

void UnscrambleBytes(uint8_t* data, std::size_t length) {
  // Backwards, so that each step still sees the scrambled byte before it.
  for (std::size_t k = length; k-- > 1;) data[k] = static_cast<uint8_t>(data[k - 1] - data[k] - 1);
}

}  // namespace corvane::Kelo
