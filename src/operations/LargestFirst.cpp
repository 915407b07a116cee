/*
 * Sorts the paired source and destination queues in place, largest first: each pair moves into an
 * entry with its size, the entries are stably sorted, then moved back.
 */
#include "operations/LargestFirst.h"

#include <algorithm>
#include <vector>

namespace corvane {

void OrderLargestFirst(FileQueue& sources, FileQueue& destinations, const FileSizeOf& sizeOf) {
  struct Entry {
    uint64_t size;
    std::string source, destination;
  };
  // Pairs past the shorter queue's length are left where they are.
  const std::size_t n = std::min(sources.size(), destinations.size());
  std::vector<Entry> entries;
  entries.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    entries.push_back(
        {sizeOf(sources[i], destinations[i]), std::move(sources[i]), std::move(destinations[i])});
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.size > b.size; });
  for (std::size_t i = 0; i < n; ++i) {
    sources[i] = std::move(entries[i].source);
    destinations[i] = std::move(entries[i].destination);
  }
}

}  // namespace corvane
