// Progress of an extraction or of packing a folder, delivered on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace corvane {

enum class ArchiveEvent : int {
  FileBegins = 0,  // name and size of the file now processed
  Bytes = 1,       // bytes just processed within the current file (in size)
  BatchEnd = 2,    // the whole batch has ended
  FileCount = 3,   // number of files the batch will process (in size)
  TotalBytes = 4,  // number of bytes the batch will process (in size)
};

using ProgressHandler =
    std::function<void(ArchiveEvent type, const std::string& fileName, std::int64_t size)>;

}  // namespace corvane
