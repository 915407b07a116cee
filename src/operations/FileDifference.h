#pragma once
// Where two files first differ, read side by side in blocks: card files may be far larger than what
// should be held in memory at once.
#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// Nothing when both hold the same bytes; else the offset of the first difference (the shorter
// file's size when one is the beginning of the other). Throws KeloError naming a file that cannot
// be opened or read.
std::optional<uint64_t> FirstFileDifference(const std::string& a, const std::string& b);

}  // namespace corvane
