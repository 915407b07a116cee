/*
 * Reads regular files under a size limit, either whole or line by line through a LineCutter that
 * keeps only the line being built. Both paths open the name without blocking, turn away anything
 * but a regular file, and retry reads interrupted by a signal. Each outcome is a
 * BoundedReadResult, which BoundedReadMessage turns into a sentence with its size written by
 * SizeText.
 */
#include "base/BoundedRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/KeloError.h"
#include "base/UniqueFd.h"

namespace corvane {

BoundedReadResult ReadWholeFileCapped(const std::string& path, std::uint64_t limit, std::string& content) {
  // Cleared first, so a failure before any read never leaves the caller's earlier content behind.
  content.clear();
  // Non-blocking: a pipe under the file's name must not stop the caller waiting for a writer.
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return BoundedReadResult::CannotOpen;
  struct stat info {};
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return BoundedReadResult::CannotOpen;
  // Checked before any memory is reserved: a 20 MiB file against the 16 MiB limit is refused
  // without a single read.
  if (static_cast<std::uint64_t>(info.st_size) > limit) return BoundedReadResult::TooLarge;
  content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      content.clear();
      return BoundedReadResult::ReadError;
    }
    if (got == 0) return BoundedReadResult::Ok;
    // The running count catches a file that grew after fstat; shrink_to_fit then gives back the
    // memory of the refused bytes too.
    if (content.size() + static_cast<std::size_t>(got) > limit) {
      content.clear();
      content.shrink_to_fit();
      return BoundedReadResult::TooLarge;
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string ReadWholeFileCapped(const std::string& path, std::uint64_t limit) {
  std::string content;
  const BoundedReadResult result = ReadWholeFileCapped(path, limit, content);
  if (result != BoundedReadResult::Ok) throw KeloError(BoundedReadMessage(result, path, limit));
  return content;
}

namespace {

// Cuts pieces of a text into lines, holding no more than the line being completed.
class LineCutter {
 public:
  LineCutter(std::uint64_t limit, const LineVisitor& line, int& tooLongLine)
      : limit_(limit), line_(line), tooLongLine_(tooLongLine) {
    // Reset here, so a value left from an earlier read never survives a reading with no overlong
    // line.
    tooLongLine_ = 0;
  }

  // False when the reading ends here: `result` says why.
  bool Take(std::string_view piece, BoundedReadResult& result) {
    while (!piece.empty()) {
      const std::size_t newline = piece.find('\n');
      const std::size_t stop = newline == std::string_view::npos ? piece.size() : newline;
      // The limit applies to one line, counted across pieces: part of a line read in one 64 KiB
      // piece stays in text_ and counts when the next piece is checked.
      if (text_.size() + stop > limit_) {
        tooLongLine_ = number_;
        result = BoundedReadResult::TooLarge;
        return false;
      }
      text_.append(piece.substr(0, stop));
      // No line feed in this piece: the partial line waits in text_ for the next piece.
      if (newline == std::string_view::npos) break;
      // A visitor returning false ends the reading early, and that counts as success.
      if (!line_(text_, number_)) {
        result = BoundedReadResult::Ok;
        return false;
      }
      text_.clear();
      ++number_;
      piece.remove_prefix(newline + 1);
    }
    return true;
  }

  // The last line, when the text does not end with a line feed.
  BoundedReadResult Finish() {
    // Nothing follows the last line, so the visitor's answer for it changes nothing.
    if (!text_.empty()) line_(text_, number_);
    return BoundedReadResult::Ok;
  }

 private:
  std::uint64_t limit_;
  const LineVisitor& line_;
  int& tooLongLine_;
  std::string text_;
  int number_ = 1;
};

}  // namespace

BoundedReadResult ReadLinesCapped(const std::string& path, std::uint64_t limit, const LineVisitor& line,
                                  int& tooLongLine) {
  LineCutter cutter(limit, line, tooLongLine);
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return BoundedReadResult::CannotOpen;
  struct stat info {};
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return BoundedReadResult::CannotOpen;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return BoundedReadResult::ReadError;
    if (got == 0) break;
    BoundedReadResult ended = BoundedReadResult::Ok;
    // When the cutter stops, `ended` carries its reason, TooLarge or Ok.
    if (!cutter.Take(std::string_view(buffer, static_cast<std::size_t>(got)), ended)) return ended;
  }
  return cutter.Finish();
}

BoundedReadResult LinesCapped(std::string_view text, std::uint64_t limit, const LineVisitor& line,
                              int& tooLongLine) {
  LineCutter cutter(limit, line, tooLongLine);
  BoundedReadResult ended = BoundedReadResult::Ok;
  if (!cutter.Take(text, ended)) return ended;
  return cutter.Finish();
}

std::string BoundedReadMessage(BoundedReadResult result, const std::string& path, std::uint64_t limit) {
  switch (result) {
    case BoundedReadResult::Ok:
      return {};
    case BoundedReadResult::CannotOpen:
      return "Cannot open " + path;
    case BoundedReadResult::TooLarge:
      return path + " is larger than " + SizeText(limit) + ", more than such a file ever holds: refused";
    case BoundedReadResult::ReadError:
      return "Cannot read " + path;
  }
  return {};
}

std::string SizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  const char* units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  // The value is divided by 1024 until it is below 1024: 16777216 bytes gives 16384 KiB, then 16
  // MiB, written "16.0" and trimmed to "16 MiB"; 1536 gives "1.5 KiB".
  if (bytes < kKiB) return std::to_string(bytes) + " bytes";
  double value = static_cast<double>(bytes) / kKiB;
  std::size_t unit = 0;
  // The unit never goes past EiB, even for the largest 64-bit count.
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string number = text;
  // "16 MiB" reads better than "16.0 MiB".
  if (number.size() > 2 && number.compare(number.size() - 2, 2, ".0") == 0) number.resize(number.size() - 2);
  return number + " " + units[unit];
}

}  // namespace corvane
