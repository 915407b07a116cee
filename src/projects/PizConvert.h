// The PIZ form: a ZIP archive with every byte combined with one mask byte by exclusive or.
// The same routine converts in both directions.
//
// This system writes PIZ archives with its own constant mask. On reading it takes the mask from
// the file itself, as the one byte that turns the file's first four bytes into the start of a ZIP,
// so that PIZ archives made elsewhere with another mask value open as well.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {

// The mask this system writes with, and reads with when a file does not tell its own.
inline constexpr std::uint8_t kPizMaskByte = 0xA7;
// Conversion streams through at most this much memory.
inline constexpr std::size_t kPizBufferLimit = 1024 * 1024;

// The mask of a PIZ file that begins with the `size` bytes at `head`: the byte that turns its
// first four bytes into "PK\3\4" (a ZIP's first entry) or "PK\5\6" (a ZIP without entries).
// kPizMaskByte when fewer than four bytes are given or no byte does that.
std::uint8_t PizMaskOf(const std::uint8_t* head, std::size_t size);

void XorWithPizMask(std::uint8_t* data, std::size_t size, std::uint8_t mask);

enum class PizCopyResult { Ok, ShortRead, ShortWrite };

// Reads exactly `size` bytes from `in`, masks them with `mask` and writes them to `out`.
PizCopyResult PizCopy(int in, int out, std::uint64_t size, std::uint8_t mask);

}  // namespace corvane
