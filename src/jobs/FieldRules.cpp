/*
 * Turns the settings page's port and time-out texts into numbers through one strict parser, with
 * each caller falling back to its default when that parse fails, and decides what each field holds
 * once the user leaves it.
 */
#include "jobs/FieldRules.h"

#include <charconv>

namespace corvane {

std::optional<int> ParseFieldNumber(const std::string& text) {
  const char* first = text.data();
  const char* const last = text.data() + text.size();
  // from_chars takes a minus sign but not a plus sign; a typed "+5" still counts as 5.
  if (first != last && *first == '+') {
    ++first;
    if (first != last && *first == '-') return std::nullopt;
  }
  int value = 0;
  const auto [end, error] = std::from_chars(first, last, value, 10);
  // An empty rest ("" or a lone "+") fails, trailing text such as "5x" fails, and a value beyond
  // int range gives an error code.
  if (error != std::errc() || end != last || first == last) return std::nullopt;
  return value;
}

int PortFieldValue(const std::string& text) {
  return ParseFieldNumber(text).value_or(kDefaultPort);
}

uint16_t PortFromText(const std::string& text) {
  // The cast keeps the low 16 bits: "70000" gives 4464, and "-1" gives 65535.
  return static_cast<uint16_t>(PortFieldValue(text));
}

int TimeoutFromText(const std::string& text) {
  return ParseFieldNumber(text).value_or(kDefaultTimeoutMs);
}

std::string TimeoutEditExit(const std::string& text) {
  const auto value = ParseFieldNumber(text);
  // "499", "-1" and "abc" all become "500"; "500" and "90000" stay as typed.
  if (!value || *value < kDefaultTimeoutMs) return kDefaultTimeoutText;
  return text;
}

std::string PortEditExit(const std::string& text) {
  return text.empty() ? std::string("0") : text;
}

ConnectionTexts DefaultSettingsButtonClick() {
  return {kDefaultPortText, kDefaultTimeoutText};
}

}  // namespace corvane
