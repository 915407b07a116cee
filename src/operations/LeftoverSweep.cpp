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

#include "projects/DeleteFolder.h"
#include "projects/SplitText.h"
#include "projects/UniqueFd.h"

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

bool Stale(std::time_t modified) {
  return std::time(nullptr) - modified > kOwnerlessLeftoverSeconds;
}

void Remove(const std::string& path, bool folder, const ScratchLog& log) {
  const int error = folder ? DeleteFolder(path) : (::unlink(path.c_str()) == 0 ? 0 : errno);
  if (!log) return;
  if (error == 0 || error == ENOENT)
    log("LEFTOVER OF A JOB THAT ENDED REMOVED: \"" + path + "\"");
  else
    log("COULD NOT REMOVE THE LEFTOVER \"" + path + "\": " + std::strerror(error));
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

// Unfinished files whose process is gone, at any depth below `folder`; libzip's temporaries of
// archives are recognised by their name only, and so taken only when old.
void SweepUnfinishedFiles(const std::string& folder, const ScratchLog& log, int depth) {
  for (const Entry& entry : ListFolder(folder)) {
    const std::string path = folder + entry.name;
    if (entry.folder) {
      if (depth < 8) SweepUnfinishedFiles(path + "/", log, depth + 1);
      continue;
    }
    if (const auto owner = PartFileOwner(entry.name)) {
      if (!ProcessRuns(*owner)) Remove(path, false, log);
    } else if (IsArchiveTemporary(entry.name) && Stale(entry.modified)) {
      Remove(path, false, log);
    }
  }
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
    for (const std::string& claim : SplitText(ReadSmallFile(claims.get()), '\n'))
      if (IsRemovableClaim(claim) && ::access((dataFolder + claim).c_str(), F_OK) == 0)
        Remove(dataFolder + claim, true, log);
  }
  Remove(folder, true, log);
}

}  // namespace

bool ProcessRuns(pid_t pid) {
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

std::optional<pid_t> PartFileOwner(const std::string& name) {
  if (name.empty() || name[0] != '.') return std::nullopt;
  const std::size_t at = name.find(".part-");
  if (at == std::string::npos || at == 0) return std::nullopt;
  const std::string rest = name.substr(at + 6);
  const std::size_t dash = rest.find('-');
  if (dash == std::string::npos || dash + 1 >= rest.size() ||
      !std::isdigit(static_cast<unsigned char>(rest[dash + 1])))
    return std::nullopt;
  const std::string digits = rest.substr(0, dash);
  for (const char c : digits)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return ParsePid(digits);
}

bool IsArchiveTemporary(const std::string& name) {
  // "NAME.ZIP" then one or more ".XXXXXX" (libzip's own beside a temporary of ours has two).
  std::size_t end = name.size();
  int suffixes = 0;
  while (end >= 7 && name[end - 7] == '.') {
    bool word = true;
    for (std::size_t i = end - 6; i < end; ++i)
      word = word && std::isalnum(static_cast<unsigned char>(name[i]));
    if (!word) break;
    end -= 7;
    ++suffixes;
  }
  if (suffixes == 0 || end < 5) return false;
  std::string extension = name.substr(end - 4, 4);
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return extension == ".ZIP" || extension == ".PIZ";
}

bool IsRemovableClaim(const std::string& relative) {
  const std::string backup = kBackupSubfolder;
  if (relative.size() <= backup.size() || relative.compare(0, backup.size(), backup) != 0) return false;
  for (const std::string& level : SplitText(relative, '/'))
    if (level.empty() || level == "." || level == "..") return false;
  return true;
}

void SweepLeftovers(const std::string& dataFolder, const ScratchLog& log) {
  if (dataFolder.empty()) return;
  for (const Entry& entry : ListFolder(dataFolder + kScratchSubfolder))
    if (entry.folder && entry.name.rfind(kJobFolderPrefix, 0) == 0) SweepJobFolder(dataFolder, entry, log);
  SweepUnfinishedFiles(dataFolder + kBackupSubfolder, log, 0);
}

}  // namespace corvane
