#pragma once
// The PC side of the transfers: whole-file reads with a limit, files read piece by piece, output
// files that vanish when a transfer fails, and file times and attributes.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

namespace corvane {

enum class PcReadResult { Ok, OpenFailed, ShortRead, NoMemory, TooLong };

inline constexpr const char* kNoSpaceOnPcDisk = "No space left on the PC's disk: ";
// Whether the last failed file call (its errno) ran out of disk space or quota.
bool NoSpaceLeft(int error);
// kNoSpaceOnPcDisk with the folder that holds `path` (ending with "/").
std::string NoSpaceMessage(const std::string& path);

enum class PcLongerFile { Cut, Refuse };

// Reads the first min(file length, limit) bytes of `path` into `data`. ShortRead when fewer bytes
// could be read than that; TooLong (before anything is read) when the file is longer than `limit`
// and `longer` says Refuse.
PcReadResult ReadPcFile(const std::string& path, uint64_t limit, PcLongerFile longer,
                        std::vector<uint8_t>& data);

struct PcFileTimes {
  int64_t created = 0;  // seconds since 1970, UTC
  int64_t modified = 0;
};

// A PC file read piece by piece through a buffer of fixed size, so that what a reader holds does not
// grow with the file. It remembers the size and modification time the file had when it was opened,
// so that a file written to while it is read can be told apart.
class PcInputFile {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  PcInputFile() = default;
  ~PcInputFile();
  PcInputFile(const PcInputFile&) = delete;
  PcInputFile& operator=(const PcInputFile&) = delete;

  // A file that can be read (a folder cannot).
  bool Open(const std::string& path);
  // The size when it was opened.
  uint64_t Size() const { return size_; }
  // Its times now, read from the open file (see ReadPcFileTimes).
  bool Times(PcFileTimes& times) const;
  // Fills `out` with the bytes from `offset` on; false when the file cannot be read or ends before.
  bool ReadAt(uint64_t offset, std::span<uint8_t> out);
  // Whether its size or modification time now differ from those it had when it was opened (true when
  // they cannot be read).
  bool Changed() const;
  // Its size now (0 when it cannot be read).
  uint64_t CurrentSize() const;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  timespec modified_{};
  std::vector<uint8_t> buffer_;
  uint64_t bufferStart_ = 0;
  std::size_t bufferFill_ = 0;
};

// A PC file being written: created (replacing an old one), written, closed. Unless Keep() is called,
// the destructor removes it, so a transfer that fails half-way leaves no truncated file that looks
// complete.
class PcOutputFile {
 public:
  PcOutputFile() = default;
  ~PcOutputFile();
  PcOutputFile(const PcOutputFile&) = delete;
  PcOutputFile& operator=(const PcOutputFile&) = delete;

  bool Create(const std::string& path);
  // Creates a new file under a temporary name in `target`'s folder; Commit renames it over `target`.
  // Until then `target` stays as it was, and a failure or the destructor removes the temporary file.
  bool CreateBeside(const std::string& target);
  // Closes the file and renames it to the target given to CreateBeside (the file is kept).
  bool Commit();
  bool Write(std::span<const uint8_t> data);  // all bytes or failure
  // Sets the modification time (whole seconds, UTC) and keeps the access time.
  bool SetModified(int64_t seconds);
  // As ApplyPcAttributes, on the open file.
  bool ApplyAttributes(uint32_t attributes);
  bool Close();
  void Keep() { keep_ = true; }
  // The errno of the last call that failed (0: none).
  int LastErrno() const { return error_; }

 private:
  std::string path_;
  std::string target_;
  int fd_ = -1;
  bool created_ = false;
  bool keep_ = false;
  int error_ = 0;
};

// The creation time is the birth time where the file system keeps one, else the modification time.
bool ReadPcFileTimes(const std::string& path, PcFileTimes& times);
// Opens an existing file for writing and sets its modification time (access time kept); false when
// it cannot be opened so.
bool SetPcModifiedTime(const std::string& path, int64_t seconds);
// Read-only (0x01) takes every write permission away; the other attributes mean nothing here.
bool ApplyPcAttributes(const std::string& path, uint32_t attributes);

}  // namespace corvane
