// A private data folder for one run (PIZ listings and checks work in its "Temp/"), removed at exit.
#pragma once

#include <string>

namespace corvane::archive_tool {

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Ends with "/".
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace corvane::archive_tool
