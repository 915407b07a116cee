// The port and time-out fields of the settings page: how their texts become numbers, and what a
// field holds after the user leaves it. Every user of the values reads the text afresh, so a field
// may hold anything in between; the fallbacks below decide what such a text means.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

inline constexpr int kDefaultPort = 61682;
inline constexpr int kDefaultTimeoutMs = 500;
inline constexpr const char* kDefaultPortText = "61682";
inline constexpr const char* kDefaultTimeoutText = "500";

// The whole text as a decimal number with an optional sign, within 32 bits; nothing otherwise
// (blanks, hexadecimal forms and empty texts are not numbers here).
std::optional<int> ParseFieldNumber(const std::string& text);

// The port field as the number stored in the settings: 61682 when the text is not a number.
int PortFieldValue(const std::string& text);
// The port the requests use: only the low 16 bits of the field's number count.
uint16_t PortFromText(const std::string& text);
// The time-out in milliseconds: 500 when the text is not a number. No range check here.
int TimeoutFromText(const std::string& text);

// What the time-out field holds after it loses the focus: empty, not a number or below 500
// becomes "500"; anything else stays as typed (there is no upper limit).
std::string TimeoutEditExit(const std::string& text);
// What the port field holds after it loses the focus: empty becomes "0", anything else stays.
std::string PortEditExit(const std::string& text);

struct ConnectionTexts {
  std::string port;
  std::string timeout;
};
// The "Default" button: port "61682", time-out "500".
ConnectionTexts DefaultSettingsButtonClick();

}  // namespace corvane
