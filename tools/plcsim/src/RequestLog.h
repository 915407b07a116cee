#pragma once
// Every request the simulator saw, kept in memory for tests and written as JSON lines when asked.
#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "plcsim/RequestRecord.h"

namespace plcsim {

std::string RecordToJsonLine(const RequestRecord& record);

class RequestLog {
 public:
  // Empty text on success; appends to an existing file.
  std::string OpenFile(const std::string& path);
  void Add(const RequestRecord& record);
  std::vector<RequestRecord> Records() const;
  // How many requests of each service came since the last Clear, also those no longer kept.
  std::map<int, uint64_t> Counts() const;
  void Clear();

 private:
  static constexpr size_t kMaxKept = 200000;  // a long-running tool must not grow without bound
  mutable std::mutex mutex_;
  std::deque<RequestRecord> records_;
  std::map<int, uint64_t> counts_;
  std::ofstream file_;
};

}  // namespace plcsim
