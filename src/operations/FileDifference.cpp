/*
 * Compares two files in matching 64 KiB blocks and returns the offset of the first differing byte,
 * where the end of one file counts as a difference.
 */
#include "operations/FileDifference.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "base/KeloError.h"

namespace corvane {
namespace {

std::ifstream OpenForReading(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw KeloError("Cannot open " + path + ": " + std::strerror(errno));
  return in;
}

}  // namespace

std::optional<uint64_t> FirstFileDifference(const std::string& a, const std::string& b) {
  std::ifstream inA = OpenForReading(a);
  std::ifstream inB = OpenForReading(b);
  std::vector<char> bufferA(65536), bufferB(65536);
  uint64_t offset = 0;
  for (;;) {
    inA.read(bufferA.data(), static_cast<std::streamsize>(bufferA.size()));
    inB.read(bufferB.data(), static_cast<std::streamsize>(bufferB.size()));
    if (inA.bad()) throw KeloError("Cannot read " + a);
    if (inB.bad()) throw KeloError("Cannot read " + b);
    const auto gotA = static_cast<std::size_t>(inA.gcount());
    const auto gotB = static_cast<std::size_t>(inB.gcount());
    const std::size_t common = std::min(gotA, gotB);
    const auto [at, ignored] = std::mismatch(
        bufferA.begin(), bufferA.begin() + static_cast<std::ptrdiff_t>(common), bufferB.begin());
    const auto same = static_cast<std::size_t>(at - bufferA.begin());
    // For a 10-byte file that is the start of a 12-byte one: common is 10, same is 10, the counts
    // differ, and the result is 10.
    if (same < common || gotA != gotB) return offset + same;
    // Two files that end in the same partial block pass here with gotA above 0; the next pass
    // reads 0 bytes from both and returns nothing.
    if (gotA == 0) return std::nullopt;
    offset += gotA;
  }
}

}  // namespace corvane
