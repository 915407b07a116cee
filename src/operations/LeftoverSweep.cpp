#include "operations/LeftoverSweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/DeleteFolder.h"
#include "base/SplitText.h"
#include "base/UniqueFd.h"

namespace corvane {
namespace {

constexpr const char* kBackupSubfolder = "Backup/";

struct Entry {
  std::string name;
  bool folder = false;
  std::time_t modified = 0;
};

std::vector<Entry> ListFolder(const std::string& folder) {
  std::vector<Entry> entries;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return entries;
  while (const dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back({name, S_ISDIR(info.st_mode), info.st_mtime});
  }
  ::closedir(dir);
  return entries;
}

void Report(const std::string& path, int error, const ScratchLog& log) {
  if (!log) return;
  if (error == 0 || error == ENOENT)
    log("LEFTOVER OF A JOB THAT ENDED REMOVED: \"" + path + "\"");
  else
    log("COULD NOT REMOVE THE LEFTOVER \"" + path + "\": " + std::strerror(error));
}

// libzip's temporary beside `name`: the name, "." and six letters or digits (mkstemp's form).
bool IsTemporaryOf(const std::string& entry, const std::string& name) {
  if (entry.size() != name.size() + 7 || entry.compare(0, name.size(), name) != 0 ||
      entry[name.size()] != '.')
    return false;
  for (std::size_t i = name.size() + 1; i < entry.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
  return true;
}

bool Stale(std::time_t modified) {
  return std::time(nullptr) - modified > kOwnerlessLeftoverSeconds;
}

void Remove(const std::string& path, bool folder, const ScratchLog& log) {
  const int error = folder ? DeleteFolder(path) : (::unlink(path.c_str()) == 0 ? 0 : errno);
  Report(path, error, log);
}

std::string ReadSmallFile(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || text.size() > 1024 * 1024) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

std::optional<pid_t> ParsePid(const std::string& text) {
  long long value = 0;
  std::size_t i = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 0x7fffffff) return std::nullopt;
  }
  if (i == 0 || value <= 0) return std::nullopt;
  return static_cast<pid_t>(value);
}

// One job folder below "Scratch/": removed with what its job claimed when the job is gone.
void SweepJobFolder(const std::string& dataFolder, const Entry& entry, const ScratchLog& log) {
  const std::string folder = dataFolder + kScratchSubfolder + entry.name + "/";
  const UniqueFd lock(::open((folder + kJobLockFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (lock.get() < 0) {
    // A folder whose job has not made its lock yet, or never could.
    if (Stale(entry.modified)) Remove(folder, true, log);
    return;
  }
  // The lock stays taken until the folder is gone, so two sweeps never work on one folder.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return;
  const auto owner = ParsePid(ReadSmallFile(lock.get()));
  if (!owner) {
    if (Stale(entry.modified)) Remove(folder, true, log);
    return;
  }
  // Unlocked, yet its process runs: a file system without locks, or the ID taken by another
  // process since. Either way nothing is taken from a process that may still be the owner. A
  // folder of this very process with no lock held is one whose job has ended.
  if (*owner != ::getpid() && ProcessRuns(*owner)) return;
  const UniqueFd claims(::open((folder + kJobClaimsFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (claims.get() >= 0) {
    for (const std::string& line : SplitText(ReadSmallFile(claims.get()), '\n'))
      if (const auto claim = ParseClaimLine(line))
        RemoveClaimed(dataFolder, *claim,
                      [&log](const std::string& path, int error) { Report(path, error, log); });
  }
  Remove(folder, true, log);
}

}  // namespace

bool ProcessRuns(pid_t pid) {
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

bool IsRemovableClaim(const std::string& relative) {
  const std::string backup = kBackupSubfolder;
  if (relative.size() <= backup.size() || relative.compare(0, backup.size(), backup) != 0) return false;
  if (relative.find('\0') != std::string::npos) return false;
  for (const std::string& level : SplitText(relative, '/'))
    if (level.empty() || level == "." || level == "..") return false;
  return true;
}

void RemoveClaimed(const std::string& dataFolder, const ScratchClaim& claim, const ClaimRemoved& removed) {
  const std::string path = dataFolder + claim.relative;
  struct stat info {};
  if (claim.kind == ScratchClaim::Kind::Folder) {
    // Only the folder the job made; a link or a file put there since is not the claim's.
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) removed(path, DeleteFolder(path));
    return;
  }
  const auto unlinkFile = [&removed](const std::string& file) {
    struct stat found {};
    if (::lstat(file.c_str(), &found) == 0 && S_ISREG(found.st_mode))
      removed(file, ::unlink(file.c_str()) == 0 ? 0 : errno);
  };
  unlinkFile(path);
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  const std::string name = path.substr(folder.size());
  for (const Entry& entry : ListFolder(folder))
    if (!entry.folder && IsTemporaryOf(entry.name, name)) unlinkFile(folder + entry.name);
}

void SweepLeftovers(const std::string& dataFolder, const ScratchLog& log) {
  if (dataFolder.empty()) return;
  for (const Entry& entry : ListFolder(dataFolder + kScratchSubfolder))
    if (entry.folder && entry.name.rfind(kJobFolderPrefix, 0) == 0) SweepJobFolder(dataFolder, entry, log);
}

}  // namespace corvane
