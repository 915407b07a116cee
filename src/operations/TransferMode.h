#pragma once
#include <string>

namespace corvane {

// How memory-card files move: AUTO decides per call, FAST uses five connections, SLOW one.
enum class TransferMode : int { Auto = 0, Fast = 1, Slow = 2 };

inline constexpr int kFastThreads = 5;

// "AUTO", "FAST" or "SLOW" (any letter case); false for anything else.
bool TransferModeFromText(const std::string& text, TransferMode& mode);
const char* TransferModeName(TransferMode mode);
// The mode a stored number stands for (0, 1, 2); any other number means SLOW, as the transfers
// read any other number.
TransferMode TransferModeFromValue(int value);

}  // namespace corvane
