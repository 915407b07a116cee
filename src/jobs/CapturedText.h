// Text written to a FILE in memory: what a job's prompts or a fleet run's summary would have
// printed, kept for a log or a window instead of a terminal.
#pragma once

#include <stdio.h>  // open_memstream (POSIX)

#include <cstdio>
#include <cstdlib>
#include <string>

namespace corvane {

class CapturedText {
 public:
  CapturedText() : file_(::open_memstream(&buffer_, &size_)) {}
  ~CapturedText() {
    if (file_) std::fclose(file_);
    std::free(buffer_);
  }
  CapturedText(const CapturedText&) = delete;
  CapturedText& operator=(const CapturedText&) = delete;

  // Where to write; standard error only when no memory stream could be made.
  std::FILE* File() const { return file_ ? file_ : stderr; }
  std::string Text() {
    if (!file_) return {};
    std::fflush(file_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

}  // namespace corvane
