#pragma once
// A private folder made with mkdtemp(3) for one task, removed with everything in it when the object
// ends, however the task ends.
#include <string>

namespace corvane {

class TemporaryFolder {
 public:
  // Makes "<prefix>XXXXXX" below `parent` (created when missing), or below $TMPDIR (/tmp when unset)
  // when `parent` is empty. Throws KeloError naming the place when the folder cannot be made.
  explicit TemporaryFolder(const std::string& prefix, const std::string& parent = {});
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  // Ends with "/".
  const std::string& Path() const { return path_; }

  // Removes the folder now; 0, or the errno of what could not be removed (the destructor then does
  // nothing more), for callers that log a removal that failed.
  int Remove();

 private:
  std::string path_;
  bool removed_ = false;
};

}  // namespace corvane
