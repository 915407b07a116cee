#include "operations/JobScratch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/DeleteFolder.h"
#include "base/FsPaths.h"
#include "base/KeloError.h"
#include "operations/LeftoverSweep.h"

namespace corvane {
namespace {

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// `text` written to `folder` + `name` as a whole: under a new name first, then moved onto the
// name, so that a reader never sees half of it. 0 or the errno.
int ReplaceFile(const std::string& folder, const std::string& name, const std::string& text) {
  const std::string fresh = folder + name + ".new";
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  const bool written = WriteAll(fd, text);
  const int error = written ? 0 : (errno != 0 ? errno : EIO);
  if (::close(fd) != 0 || !written) {
    ::unlink(fresh.c_str());
    return error != 0 ? error : EIO;
  }
  if (::rename(fresh.c_str(), (folder + name).c_str()) != 0) {
    const int renameError = errno;
    ::unlink(fresh.c_str());
    return renameError;
  }
  return 0;
}

// A new folder "job.XXXXXX" below `parent`. A job ending at the same moment may remove an empty
// `parent` between its creation and ours; then it is made again.
std::string MakeJobFolder(const std::string& parent) {
  for (int attempt = 0;; ++attempt) {
    std::error_code made;
    std::filesystem::create_directories(parent, made);
    if (made) throw KeloError("CANNOT CREATE THE SCRATCH FOLDER \"" + parent + "\": " + made.message());
    std::string pattern = parent + kJobFolderPrefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) != nullptr) return std::string(buffer.data()) + "/";
    if (errno != ENOENT || attempt == 5)
      throw KeloError("CANNOT CREATE A SCRATCH FOLDER IN \"" + parent + "\": " + std::strerror(errno));
  }
}

// The lock, locked and holding the process ID before it appears under its name: a sweep that
// finds it can always tell whether its job still runs. The descriptor, or -1 with errno set.
int MakeLock(const std::string& folder) {
  const std::string fresh = folder + kJobLockFile + ".new";
  const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  int error = 0;
  if (::flock(fd, LOCK_EX) != 0 || !WriteAll(fd, std::to_string(::getpid()) + "\n") ||
      ::rename(fresh.c_str(), (folder + kJobLockFile).c_str()) != 0)
    error = errno != 0 ? errno : EIO;
  if (error == 0) return fd;
  ::close(fd);
  ::unlink(fresh.c_str());
  errno = error;
  return -1;
}

constexpr const char* kFolderClaim = "folder ";
constexpr const char* kFileClaim = "file ";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string ClaimLine(const ScratchClaim& claim) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string line = claim.kind == ScratchClaim::Kind::Folder ? kFolderClaim : kFileClaim;
  for (const char c : claim.relative) {
    const auto byte = static_cast<unsigned char>(c);
    line += kDigits[byte >> 4];
    line += kDigits[byte & 0x0f];
  }
  return line;
}

std::optional<ScratchClaim> ParseClaimLine(const std::string& line) {
  ScratchClaim claim;
  std::string hex;
  if (line.rfind(kFolderClaim, 0) == 0) {
    hex = line.substr(std::strlen(kFolderClaim));
  } else if (line.rfind(kFileClaim, 0) == 0) {
    claim.kind = ScratchClaim::Kind::File;
    hex = line.substr(std::strlen(kFileClaim));
  } else {
    return std::nullopt;
  }
  if (hex.size() % 2 != 0) return std::nullopt;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    claim.relative += static_cast<char>(high * 16 + low);
  }
  if (!IsRemovableClaim(claim.relative)) return std::nullopt;
  return claim;
}

JobScratch::JobScratch(const std::string& dataFolder, ScratchLog log)
    : dataFolder_(fs_paths::WithTrailingSlash(dataFolder)), log_(std::move(log)) {
  SweepLeftovers(dataFolder_, log_);
  path_ = MakeJobFolder(dataFolder_ + kScratchSubfolder);
  lockFd_ = MakeLock(path_);
  if (lockFd_ < 0) {
    const int error = errno;
    DeleteFolder(path_);
    throw KeloError("CANNOT LOCK THE SCRATCH FOLDER \"" + path_ + "\": " + std::strerror(error));
  }
}

JobScratch::~JobScratch() {
  for (const ScratchClaim& claim : claims_)
    RemoveClaimed(dataFolder_, claim, [this](const std::string& path, int error) {
      if (error != 0 && log_)
        log_("COULD NOT REMOVE THE UNFINISHED \"" + path + "\": " + std::strerror(error));
    });
  // The folder goes while the lock is still held, so no sweep takes it for a gone job's.
  if (const int error = DeleteFolder(path_); error != 0 && log_)
    log_("COULD NOT REMOVE THE SCRATCH FOLDER \"" + path_ + "\": " + std::strerror(error));
  ::close(lockFd_);
  // The common parent goes when no other job uses it.
  ::rmdir((dataFolder_ + kScratchSubfolder).c_str());
}

void JobScratch::Claim(const std::string& path) {
  Add(ScratchClaim::Kind::Folder, path);
}

void JobScratch::ClaimFile(const std::string& path) {
  Add(ScratchClaim::Kind::File, path);
}

void JobScratch::Add(ScratchClaim::Kind kind, const std::string& path) {
  std::string relative =
      path.compare(0, dataFolder_.size(), dataFolder_) == 0 ? path.substr(dataFolder_.size()) : "";
  relative = fs_paths::WithoutTrailingSlash(relative);
  if (!IsRemovableClaim(relative)) throw KeloError("CANNOT CLAIM \"" + path + "\" FOR THIS JOB");
  claims_.push_back({kind, relative});
  WriteClaims();
}

void JobScratch::Release(const std::string& path) {
  const std::string relative = fs_paths::WithoutTrailingSlash(
      path.compare(0, dataFolder_.size(), dataFolder_) == 0 ? path.substr(dataFolder_.size()) : path);
  std::erase_if(claims_, [&relative](const ScratchClaim& claim) { return claim.relative == relative; });
  try {
    WriteClaims();
  } catch (const KeloError& error) {
    // A later sweep would take the released path for unfinished work.
    if (log_) log_(error.what());
  }
}

void JobScratch::WriteClaims() {
  std::string text;
  for (const ScratchClaim& claim : claims_) text += ClaimLine(claim) + "\n";
  if (const int error = ReplaceFile(path_, kJobClaimsFile, text); error != 0)
    throw KeloError("CANNOT RECORD THIS JOB'S WORK IN \"" + path_ + kJobClaimsFile +
                    "\": " + std::strerror(error));
}

}  // namespace corvane
