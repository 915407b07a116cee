// Files of outside origin (from archives, job files, former results) read whole into memory, but
// only up to a size that a genuine one never reaches: a hostile file must not cost gigabytes of
// memory and minutes before it is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace corvane {

// What such a file may hold at most.
inline constexpr std::uint64_t kWholeFileLimit = 16 * 1024 * 1024;

enum class BoundedReadResult {
  Ok,
  CannotOpen,  // missing, unreadable, or not a regular file
  TooLarge,    // more than the limit: nothing of it was kept
  ReadError,
};

// Reads the file whole into `content` when it holds at most `limit` bytes. The size is checked
// before reading and again while reading, since a file may grow in between.
BoundedReadResult ReadWholeFileCapped(const std::string& path, std::uint64_t limit, std::string& content);

// The same, throwing KeloError with BoundedReadMessage when the result is not Ok.
std::string ReadWholeFileCapped(const std::string& path, std::uint64_t limit = kWholeFileLimit);

// Reads the file line by line (without the "\n"), calling `line` with each line and its number
// (from 1), never holding more than one line. A line longer than `limit` ends the reading with
// TooLarge and `tooLongLine` set to its number; so does `line` returning false, with Ok. The file
// itself may be of any size.
using LineVisitor = std::function<bool(const std::string& text, int number)>;
BoundedReadResult ReadLinesCapped(const std::string& path, std::uint64_t limit, const LineVisitor& line,
                                  int& tooLongLine);
// The same over a text already in memory (never CannotOpen nor ReadError).
BoundedReadResult LinesCapped(std::string_view text, std::uint64_t limit, const LineVisitor& line,
                              int& tooLongLine);

// A sentence naming the file and what went wrong ("... is larger than 16 MiB ...").
std::string BoundedReadMessage(BoundedReadResult result, const std::string& path, std::uint64_t limit);

// "16 MiB", "1.5 GiB", "512 bytes": sizes in messages.
std::string SizeText(std::uint64_t bytes);

}  // namespace corvane
