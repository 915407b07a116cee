#include "projects/FindFiles.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "base/FileSpecMatch.h"
#include "base/SplitText.h"

namespace corvane {
namespace {

struct FolderEntry {
  std::string name;
  bool isFolder;
};

// Case-insensitive order, as the names come from the Windows file system, which compares the
// upper-cased names: "_" and the other marks between "Z" and "a" therefore sort after the letters
// ("AB" before "A_B"). Exact bytes break ties so the order never depends on the directory's own
// layout.
bool NameBefore(const FolderEntry& a, const FolderEntry& b) {
  const auto upper = [](unsigned char c) { return std::toupper(c); };
  const bool less = std::lexicographical_compare(
      a.name.begin(), a.name.end(), b.name.begin(), b.name.end(), [&](char x, char y) {
        return upper(static_cast<unsigned char>(x)) < upper(static_cast<unsigned char>(y));
      });
  if (less) return true;
  const bool greater = std::lexicographical_compare(
      b.name.begin(), b.name.end(), a.name.begin(), a.name.end(), [&](char x, char y) {
        return upper(static_cast<unsigned char>(x)) < upper(static_cast<unsigned char>(y));
      });
  return !greater && a.name < b.name;
}

// Sorted entries of one folder: real folders (never links to them) and files (regular files
// and links to regular files). Anything else is left out.
std::vector<FolderEntry> ReadFolder(const std::string& folder) {
  std::vector<FolderEntry> entries;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return entries;
  while (const dirent* item = readdir(dir.get())) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + name;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      entries.push_back({name, true});
    } else if (S_ISREG(info.st_mode)) {
      entries.push_back({name, false});
    } else if (S_ISLNK(info.st_mode) && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      entries.push_back({name, false});
    }
  }
  std::sort(entries.begin(), entries.end(), NameBefore);
  return entries;
}

}  // namespace

void FindFiles(const std::string& folder, const std::string& masks, bool recursive, StringList& list) {
  // An empty folder text would otherwise become "/" and walk the whole file system.
  if (folder.empty()) return;
  const std::string base = folder.back() == '/' ? folder : folder + "/";
  const auto entries = ReadFolder(base);
  if (recursive) {
    for (const auto& entry : entries) {
      if (entry.isFolder) FindFiles(base + entry.name, masks, true, list);
    }
  }
  for (const auto& mask : SplitText(masks, ';')) {
    for (const auto& entry : entries) {
      if (!entry.isFolder && MatchesFileSpec(entry.name, mask)) list.push_back(base + entry.name);
    }
  }
}

StringList FindFiles(const std::string& folder, const std::string& masks, bool recursive) {
  StringList list;
  FindFiles(folder, masks, recursive, list);
  return list;
}

}  // namespace corvane
