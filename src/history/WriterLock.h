#pragma once
// One writer at a time on a repository, across threads and processes: an exclusive flock on a file
// in it. Each holder opens the file itself, so two threads of one process exclude each other too.
#include <string>

namespace corvane::history {

class WriterLock {
 public:
  // Waits for the lock on `file`, creating the file when needed; throws KeloError when it cannot.
  explicit WriterLock(const std::string& file);
  ~WriterLock();
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace corvane::history
