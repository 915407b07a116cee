#pragma once
// The order in which several connections take card files: largest first. Each connection takes the
// next file when it frees, so a large file that came last would run alone while the others stand
// idle; taken first, it runs while the others share the small ones.
#include <cstdint>
#include <functional>
#include <string>

#include "operations/FileTransferThread.h"

namespace corvane {

// A file's size in bytes, by its source and destination path.
using FileSizeOf = std::function<uint64_t(const std::string& source, const std::string& destination)>;

// Sorts the paired queues by `sizeOf`, largest first; files of equal size keep their order, so a card
// of like files goes in the order it was listed.
void OrderLargestFirst(FileQueue& sources, FileQueue& destinations, const FileSizeOf& sizeOf);

}  // namespace corvane
