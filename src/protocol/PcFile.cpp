/*
 * Serves the PC side of controller file transfers through POSIX calls: a whole-file read capped at
 * a limit, a buffered reader for files sent piece by piece, and a writer whose file is removed by
 * its destructor unless it is kept or committed. CreateBeside, Write, SetModified and
 * ApplyAttributes, then Commit, fill a hidden temporary file and rename it over the target only at
 * the end. Failed calls keep their errno for NoSpaceLeft and NoSpaceMessage.
 */
#include "protocol/PcFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <stdexcept>

namespace corvane {

PcReadResult ReadPcFile(const std::string& path, uint64_t limit, PcLongerFile longer,
                        std::vector<uint8_t>& data) {
  data.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PcReadResult::OpenFailed;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return PcReadResult::OpenFailed;
  }
  const uint64_t length = static_cast<uint64_t>(st.st_size);
  if (length > limit && longer == PcLongerFile::Refuse) {
    ::close(fd);
    return PcReadResult::TooLong;
  }
  // With a length of 10 and a limit of 4 under Cut, 4 bytes are read; a file that ends sooner
  // while it is read gives ShortRead with what did arrive.
  const uint64_t wanted = length < limit ? length : limit;
  try {
    // A size beyond what a vector can hold throws length_error rather than bad_alloc, so both
    // count as NoMemory.
    data.resize(static_cast<std::size_t>(wanted));
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return PcReadResult::NoMemory;
  } catch (const std::length_error&) {
    ::close(fd);
    return PcReadResult::NoMemory;
  }
  std::size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got < data.size()) {
    data.resize(got);
    return PcReadResult::ShortRead;
  }
  return PcReadResult::Ok;
}

namespace {

// The creation time is the birth time where the file system keeps one, else the modification time.
bool TimesFromStatx(const struct statx& sx, PcFileTimes& times) {
  if (!(sx.stx_mask & STATX_MTIME)) return false;
  times.modified = sx.stx_mtime.tv_sec;
  times.created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
  return true;
}

}  // namespace

// A reader that was never opened, or whose Open failed, holds -1 and closes nothing.
PcInputFile::~PcInputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool PcInputFile::Open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  modified_ = st.st_mtim;
  return true;
}

bool PcInputFile::Times(PcFileTimes& times) const {
  struct statx sx {};
  // AT_EMPTY_PATH with an empty path asks statx about the open descriptor itself, not a name that
  // may since point elsewhere.
  return fd_ >= 0 && ::statx(fd_, "", AT_EMPTY_PATH, STATX_MTIME | STATX_BTIME, &sx) == 0 &&
         TimesFromStatx(sx, times);
}

bool PcInputFile::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  if (fd_ < 0) return false;
  while (!out.empty()) {
    // With 220-byte pieces read in order, offsets 0 to 65535 come from one 64 KiB pread, and
    // offset 65536 refills the buffer starting there.
    if (offset < bufferStart_ || offset >= bufferStart_ + bufferFill_) {
      // Refilled from where the reader is, one buffer at a time; the pieces asked for are smaller.
      if (buffer_.empty()) buffer_.resize(kBufferSize);
      bufferStart_ = offset;
      bufferFill_ = 0;
      ssize_t n = 0;
      do {
        n = ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(offset));
      } while (n < 0 && errno == EINTR);
      // End of file inside the range asked for counts as failure, so a caller never gets a partly
      // filled span.
      if (n <= 0) return false;
      bufferFill_ = static_cast<std::size_t>(n);
    }
    const std::size_t at = static_cast<std::size_t>(offset - bufferStart_);
    const std::size_t count = std::min(out.size(), bufferFill_ - at);
    std::copy_n(buffer_.data() + at, count, out.data());
    out = out.subspan(count);
    offset += count;
  }
  return true;
}

bool PcInputFile::Changed() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return true;
  // Nanoseconds are compared as well, so a rewrite within the same second that keeps the size
  // still shows.
  return static_cast<uint64_t>(st.st_size) != size_ || st.st_mtim.tv_sec != modified_.tv_sec ||
         st.st_mtim.tv_nsec != modified_.tv_nsec;
}

uint64_t PcInputFile::CurrentSize() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

bool NoSpaceLeft(int error) {
  return error == ENOSPC || error == EDQUOT;
}

std::string NoSpaceMessage(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // "/tmp/x.bin" gives the message followed by "/tmp/", and a bare "x.bin" gives it followed by
  // "./".
  return kNoSpaceOnPcDisk + (slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1));
}

PcOutputFile::~PcOutputFile() {
  if (fd_ >= 0) ::close(fd_);
  // After Commit the temporary name no longer exists, and keep_ stops the unlink.
  if (created_ && !keep_) ::unlink(path_.c_str());
}

bool PcOutputFile::Create(const std::string& path) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  created_ = fd_ >= 0;
  if (!created_) error_ = errno;
  return created_;
}

bool PcOutputFile::CreateBeside(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // A hidden name no project mask takes; O_EXCL with a fresh suffix, so two transfers never share one.
  static std::atomic<unsigned> counter{0};
  // Only a name that already exists leads to another try; after 100 such clashes the call fails
  // with EEXIST.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // For target "dir/a.txt" this is "dir/.a.txt.part-<pid>-<n>", in the same folder, so the later
    // rename never crosses file systems.
    const std::string candidate = folder + "." + name + ".part-" + std::to_string(::getpid()) + "-" +
                                  std::to_string(counter.fetch_add(1));
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      path_ = candidate;
      target_ = target;
      created_ = true;
      return true;
    }
    if (errno != EEXIST) {
      error_ = errno;
      return false;
    }
  }
  error_ = EEXIST;
  return false;
}

bool PcOutputFile::Commit() {
  // A file made by Create has no target, so Commit refuses it; Close runs before the rename, and a
  // failed close leaves the temporary file to the destructor.
  if (target_.empty() || !Close()) return false;
  if (::rename(path_.c_str(), target_.c_str()) != 0) {
    error_ = errno;
    return false;
  }
  keep_ = true;
  return true;
}

bool PcOutputFile::ApplyAttributes(uint32_t attributes) {
  if (fd_ < 0) return false;
  if (!(attributes & 0x01)) return true;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return false;
  // The mask 07777 keeps only permission bits: a mode of 0100644 becomes 0444.
  return ::fchmod(fd_, st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH) & 07777) == 0;
}

bool PcOutputFile::Write(std::span<const uint8_t> data) {
  if (fd_ < 0) return false;
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : ENOSPC;  // a write that takes nothing has no room
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool PcOutputFile::SetModified(int64_t seconds) {
  if (fd_ < 0) return false;
  // The first entry is the access time, left alone by UTIME_OMIT; the second sets the modification
  // time to whole seconds.
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  return ::futimens(fd_, times) == 0;
}

bool PcOutputFile::Close() {
  if (fd_ < 0) return false;
  const int result = ::close(fd_);
  if (result != 0) error_ = errno;
  // The descriptor is dropped even when close fails, so neither a second Close nor the destructor
  // closes it again.
  fd_ = -1;
  return result == 0;
}

bool ReadPcFileTimes(const std::string& path, PcFileTimes& times) {
  struct statx sx {};
  return ::statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_BTIME, &sx) == 0 && TimesFromStatx(sx, times);
}

bool SetPcModifiedTime(const std::string& path, int64_t seconds) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, so a link's
  // target never gets the new time.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  const bool set = ::futimens(fd, times) == 0;
  // A failing close also fails the call, even when the time was set.
  return ::close(fd) == 0 && set;
}

bool ApplyPcAttributes(const std::string& path, uint32_t attributes) {
  if (!(attributes & 0x01)) return true;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return ::chmod(path.c_str(), st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH) & 07777) == 0;
}

}  // namespace corvane
