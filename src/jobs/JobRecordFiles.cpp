/*
 * Moves and reads the job records. RotateJobRecords holds the current file's exclusive flock while
 * it compresses the file's content into a temporary part. It then renumbers the older parts one
 * up, renames the temporary part to number 1 and truncates the current file. OlderName derives
 * each part's name, and OlderCount finds how many parts there are. ReadJobRecordLines visits the
 * older parts from the highest number down, then the current file, numbering lines on without a
 * break, and stops once the visitor returns false.
 */
#include "jobs/JobRecordFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/KeloError.h"
#include "base/SyncToDisk.h"
#include "base/UniqueFd.h"

namespace corvane {
namespace {

// "<folder>/JOBS.<n>.jsonl.gz" for "<folder>/JOBS.JSONL".
std::string OlderName(const std::string& path, int n) {
  // The folder keeps its slash and is empty for a bare name; the stem ends at the first dot:
  // "/data/JOBS.JSONL" with n 2 gives "/data/JOBS.2.jsonl.gz".
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = path.substr(folder.size());
  return folder + name.substr(0, name.find('.')) + "." + std::to_string(n) + ".jsonl.gz";
}

// Counts up from 1 and stops at the first missing number: with parts 1 and 3 but no 2 the count is
// 1, and part 3 is neither read nor renumbered.
int OlderCount(const std::string& path) {
  int n = 0;
  std::error_code ignored;
  while (std::filesystem::exists(OlderName(path, n + 1), ignored)) ++n;
  return n;
}

// The lines of a compressed part, numbered on from `number`.
BoundedReadResult ReadCompressedLines(const std::string& file, std::uint64_t limit, const LineVisitor& visit,
                                      int& number, int& tooLongLine, bool& stopped) {
  gzFile in = gzopen(file.c_str(), "rb");
  if (in == nullptr) return BoundedReadResult::CannotOpen;
  std::string line;
  char buffer[65536];
  BoundedReadResult result = BoundedReadResult::Ok;
  for (;;) {
    const int n = gzread(in, buffer, sizeof buffer);
    if (n < 0) {
      result = BoundedReadResult::ReadError;
      break;
    }
    if (n == 0) break;
    // The line is built across buffer refills; tooLongLine names the line being built, one past
    // the last visited.
    for (int i = 0; i < n && !stopped; ++i) {
      if (buffer[i] != '\n') {
        line += buffer[i];
        if (line.size() > limit) {
          tooLongLine = number + 1;
          gzclose(in);
          return BoundedReadResult::TooLarge;
        }
        continue;
      }
      stopped = !visit(line, ++number);
      line.clear();
    }
    if (stopped) break;
  }
  // A last line without a line feed is still visited.
  if (!stopped && result == BoundedReadResult::Ok && !line.empty()) stopped = !visit(line, ++number);
  gzclose(in);
  return result;
}

}  // namespace

std::vector<std::string> OlderJobRecordFiles(const std::string& path) {
  std::vector<std::string> files;
  // From the highest number down, since a higher number is an older part.
  for (int n = OlderCount(path); n >= 1; --n) files.push_back(OlderName(path, n));
  return files;
}

BoundedReadResult ReadJobRecordLines(const std::string& path, std::uint64_t limit, const LineVisitor& line,
                                     int& tooLongLine) {
  int number = 0;
  bool stopped = false;
  for (const std::string& older : OlderJobRecordFiles(path)) {
    const BoundedReadResult read = ReadCompressedLines(older, limit, line, number, tooLongLine, stopped);
    if (read != BoundedReadResult::Ok) return read;
    if (stopped) return BoundedReadResult::Ok;
  }
  std::error_code missing;
  if (!std::filesystem::exists(path, missing)) return BoundedReadResult::Ok;
  // The current file's numbers go on from the older parts: after 3 lines in them, its first line
  // is number 4, and a too-long line there is shifted the same way.
  const int before = number;
  const BoundedReadResult read = ReadLinesCapped(
      path, limit, [&](const std::string& text, int n) { return line(text, before + n); }, tooLongLine);
  if (read == BoundedReadResult::TooLarge) tooLongLine += before;
  return read;
}

JobRecordRotation RotateJobRecords(const std::string& path, std::uint64_t overBytes) {
  JobRecordRotation rotation;
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) {
    // No current file means nothing to move; rotated stays false.
    if (errno == ENOENT) return rotation;
    throw KeloError("Cannot open " + path + ": " + std::strerror(errno));
  }
  // The lock every job takes to append its record: none can write while the content moves.
  if (::flock(fd.get(), LOCK_EX) != 0) throw KeloError("Cannot lock " + path + ": " + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw KeloError("Cannot read " + path + ": " + std::strerror(errno));
  // The size is read under the lock, so appends made before the lock are included; a file exactly
  // overBytes long stays.
  if (static_cast<std::uint64_t>(info.st_size) <= overBytes) return rotation;

  const std::string first = OlderName(path, 1);
  const std::string temporary = first + ".tmp";
  gzFile out = gzopen(temporary.c_str(), "wb9");
  if (out == nullptr) throw KeloError("Cannot create " + temporary + ": " + std::strerror(errno));
  std::string failure;
  char buffer[65536];
  // Only a positive read advances; EINTR retries, and a zero read before the recorded size counts
  // as an I/O error.
  for (off_t at = 0; at < info.st_size && failure.empty();) {
    const ssize_t n = ::pread(fd.get(), buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure = "cannot read " + path + ": " + std::strerror(n < 0 ? errno : EIO);
    } else if (gzwrite(out, buffer, static_cast<unsigned>(n)) != n) {
      failure = "cannot write " + temporary;
    }
    at += n > 0 ? n : 0;
  }
  // gzclose writes out the last compressed data, so its result decides whether the part is
  // complete.
  if (gzclose(out) != Z_OK && failure.empty()) failure = "cannot write " + temporary;
  if (failure.empty()) {
    UniqueFd written(::open(temporary.c_str(), O_RDONLY | O_CLOEXEC));
    if (written.get() < 0 || SyncFd(written.get()) != 0) failure = "cannot write " + temporary + " to disk";
  }
  if (failure.empty()) {
    // Renamed from the highest number down, so that no rename lands on a part not yet moved: 2
    // becomes 3 before 1 becomes 2.
    for (int n = OlderCount(path); n >= 1 && failure.empty(); --n)
      if (::rename(OlderName(path, n).c_str(), OlderName(path, n + 1).c_str()) != 0)
        failure = "cannot rename " + OlderName(path, n) + ": " + std::strerror(errno);
  }
  // Only after the shift is the name of part 1 free.
  if (failure.empty() && ::rename(temporary.c_str(), first.c_str()) != 0)
    failure = "cannot rename " + temporary + ": " + std::strerror(errno);
  if (!failure.empty()) {
    ::unlink(temporary.c_str());
    throw KeloError("The job records were not moved aside: " + failure);
  }
  // The file keeps its inode: a job waiting for the lock appends to it, now empty, as before.
  if (::ftruncate(fd.get(), 0) != 0 || SyncFd(fd.get()) != 0 || SyncFolderOf(path) != 0)
    throw KeloError("Cannot empty " + path + " after moving its records to " + first + ": " +
                    std::strerror(errno));
  rotation.rotated = true;
  rotation.olderFile = first;
  rotation.bytes = static_cast<std::uint64_t>(info.st_size);
  return rotation;
}

}  // namespace corvane
