// What one extraction has written below its destination (internal): the files, under hidden names
// until every entry is in, and the folders it made. A failure takes all of it back, so that a
// refused archive leaves the destination as it found it; the destination's own files are replaced
// only once every entry has been written.
#pragma once

#include <string>
#include <vector>

namespace corvane {

class ExtractionTrail {
 public:
  // `base`: the destination folder, open; paths below are relative to it ("" for the top, "A/B").
  explicit ExtractionTrail(int base) : base_(base) {}
  ExtractionTrail(const ExtractionTrail&) = delete;
  ExtractionTrail& operator=(const ExtractionTrail&) = delete;

  void FolderMade(const std::string& path);
  // `hiddenName` written in `folder`, to become `name` there; `replaces`: something stands under that
  // name now.
  void FileWritten(const std::string& folder, const std::string& hiddenName, const std::string& name,
                   bool replaces);

  // Every file to its name, in the order written. False with `failed` (folder and name) when one
  // could not take its name; the files not renamed yet stay for Undo.
  bool Commit(std::string& failed);
  // Removes the files not renamed, the files renamed that replaced nothing, then the folders made,
  // deepest first (a folder that holds anything else stays).
  void Undo();

 private:
  struct File {
    std::string folder, hiddenName, name;
    bool replaces;
    bool renamed = false;
  };
  int base_;
  std::vector<std::string> folders_;
  std::vector<File> files_;
};

}  // namespace corvane
