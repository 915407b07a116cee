/*
 * Converts a transfer mode between its text, its stored number and the enum. Text is matched after
 * each byte is upper-cased, so "fast", "Fast" and "FAST" all give FAST.
 */
#include "operations/TransferMode.h"

#include <cctype>

namespace corvane {

bool TransferModeFromText(const std::string& text, TransferMode& mode) {
  std::string upper;
  for (const char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "AUTO")
    mode = TransferMode::Auto;
  else if (upper == "FAST")
    mode = TransferMode::Fast;
  else if (upper == "SLOW")
    mode = TransferMode::Slow;
  else
    return false;
  return true;
}

const char* TransferModeName(TransferMode mode) {
  switch (mode) {
    case TransferMode::Auto:
      return "AUTO";
    case TransferMode::Fast:
      return "FAST";
    case TransferMode::Slow:
      return "SLOW";
  }
  // This is reached only for a value outside the three enumerators. Such a value is named SLOW, as
  // TransferModeFromValue reads it.
  return "SLOW";
}

TransferMode TransferModeFromValue(int value) {
  return value == 0 ? TransferMode::Auto : value == 1 ? TransferMode::Fast : TransferMode::Slow;
}

}  // namespace corvane
