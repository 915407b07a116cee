#pragma once
// One writer at a time on a repository, across threads and processes: an exclusive flock on a file
// in it. Each holder opens the file itself, so two threads of one process exclude each other too.
#include <ctime>
#include <functional>
#include <string>

namespace corvane::history {

// The lock file in the repository that every writer (a commit, an upkeep) holds.
inline constexpr const char* kWriterLockName = "corvane-writer.lock";

class WriterLock {
 public:
  // Waits for the lock on `file`, creating the file when needed; throws KeloError when it cannot,
  // or when `stopRequested` says so while it waits (asked every few milliseconds).
  explicit WriterLock(const std::string& file, const std::function<bool()>& stopRequested = {});
  ~WriterLock();
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  // Removes `path` when it is a lock file left by an earlier holder: every writer takes this lock
  // before libgit2 makes its own lock files, so one that was there before this holder took the
  // lock belongs to a writer that ended without removing it (killed in the middle). True when it
  // was removed; a file made since, or none, stays.
  bool RemoveIfStale(const std::string& path) const;

 private:
  int fd_ = -1;
  timespec taken_{};  // when this holder took the lock (the file system's clock)
};

}  // namespace corvane::history
