#pragma once
// The PC side of the transfers: whole-file reads with a limit, output files that vanish when a
// transfer fails, and file times and attributes.
#include <cstdint>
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

struct PcFileTimes {
  int64_t created = 0;  // seconds since 1970, UTC
  int64_t modified = 0;
};

// The creation time is the birth time where the file system keeps one, else the modification time.
bool ReadPcFileTimes(const std::string& path, PcFileTimes& times);
// Opens an existing file for writing and sets its modification time (access time kept); false when
// it cannot be opened so.
bool SetPcModifiedTime(const std::string& path, int64_t seconds);
// Read-only (0x01) takes every write permission away; the other attributes mean nothing here.
bool ApplyPcAttributes(const std::string& path, uint32_t attributes);

}  // namespace corvane
