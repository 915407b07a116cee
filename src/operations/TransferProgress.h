#pragma once
// The handlers that turn protocol transfer events and archive events into log lines and bar
// positions. Each keeps its own counters; one transfer at a time uses the protocol handler.
#include <cstdint>
#include <string>

#include "projects/ArchiveProgress.h"

namespace corvane {

class OperationRunner;

class PlcProgressHandler {
 public:
  explicit PlcProgressHandler(OperationRunner& runner) : runner_(runner) {}
  // operation 2, 3, 11, 12, 40 (others are "UNKNOWN"); phase 0 start, 1 bytes moved, 3 end.
  void OnPlcProgress(int operation, int phase, uint32_t value, const char* name);

 private:
  OperationRunner& runner_;
  int64_t total_ = 0;
  int64_t sum_ = 0;
  int line_ = -1;
};

// Extraction ("EXTRACTING FILE: ") and archiving ("ARCHIVING FILE: ") events.
class ArchiveProgressHandler {
 public:
  // `cleaning`: the sources are removed after they were added, which the batch end announces.
  ArchiveProgressHandler(OperationRunner& runner, std::string fileText, bool cleaning)
      : runner_(runner), fileText_(std::move(fileText)), cleaning_(cleaning) {}
  void OnEvent(ArchiveEvent kind, const std::string& name, int64_t value);
  ProgressHandler Handler() {
    return [this](ArchiveEvent kind, const std::string& name, int64_t value) { OnEvent(kind, name, value); };
  }

 private:
  OperationRunner& runner_;
  std::string fileText_;
  bool cleaning_;
  int counter_ = 0;
  int line_ = -1;
  int64_t totalFiles_ = 0;
  int64_t byteSum_ = 0;
  int64_t totalSize_ = 0;
};

inline constexpr const char* kExtractingFileText = "EXTRACTING FILE: ";
inline constexpr const char* kArchivingFileText = "ARCHIVING FILE: ";

}  // namespace corvane
