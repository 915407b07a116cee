// The PIZ form: a ZIP archive with every byte combined with one fixed mask byte by exclusive or.
// The same routine converts in both directions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {

// Fixed for good: PIZ archives open only where the same value is used.
inline constexpr std::uint8_t kPizMaskByte = 0xA7;
// Conversion streams through at most this much memory.
inline constexpr std::size_t kPizBufferLimit = 1024 * 1024;

void XorWithPizMask(std::uint8_t* data, std::size_t size);

enum class PizCopyResult { Ok, ShortRead, ShortWrite };

// Reads exactly `size` bytes from `in`, masks them and writes them to `out`.
PizCopyResult PizCopy(int in, int out, std::uint64_t size);

}  // namespace corvane
