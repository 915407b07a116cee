#pragma once
// The memory card as a folder on disk. Controller paths ("//" root, "/" between levels) are mapped
// into the folder one level at a time through directory descriptors, never following a symbolic link,
// so no path can reach outside the folder. Names match without regard to case, as on the card.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace plcsim {

struct ControllerPath {
  std::vector<std::string> levels;  // empty for the root
  bool directory = false;           // the text ended with "/"
  std::string text;                 // as given
};

// Empty text when `text` is a usable controller path.
std::string ParseControllerPath(std::string_view text, ControllerPath& out);

struct EntryInfo {
  bool exists = false;
  bool directory = false;
  uint64_t size = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec created{};  // birth time where the file system keeps one, else the modification time
};

class CardFolder {
 public:
  ~CardFolder();
  // Opens (and creates when missing) the folder. Empty text on success.
  std::string Open(const std::string& root);
  bool IsOpen() const { return rootFd_ >= 0; }
  const std::string& Root() const { return root_; }

  // Descriptor of the directory that holds the path's last level (the root itself for "//", with an
  // empty `leaf`). `leaf` becomes the name as found on disk, or as given when absent. -1 when a
  // level is missing, not a directory, or a link; `status` then tells why (2 missing, 12 bad path).
  int OpenParent(const ControllerPath& path, std::string& leaf, uint32_t& status) const;
  EntryInfo Stat(int dirFd, const std::string& leaf) const;
  // Listing of a directory: one controller path per line, subdirectories ending with "/".
  std::string Listing(int dirFd, const std::string& prefix) const;
  uint64_t UsedBytes() const;

 private:
  // The on-disk name in `dirFd` matching `name` without regard to case ("" when none).
  std::string Resolve(int dirFd, const std::string& name) const;

  std::string root_;
  int rootFd_ = -1;
};

}  // namespace plcsim
