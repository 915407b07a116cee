#pragma once
// A private folder below the system's temporary folder for one history task, removed at the end.
#include <string>

namespace corvane::history {

class HistoryScratch {
 public:
  HistoryScratch();
  ~HistoryScratch();
  HistoryScratch(const HistoryScratch&) = delete;
  HistoryScratch& operator=(const HistoryScratch&) = delete;

  const std::string& Path() const { return path_; }  // ends with "/"

 private:
  std::string path_;
};

}  // namespace corvane::history
