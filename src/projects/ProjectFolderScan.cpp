#include "projects/ProjectFolderScan.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "base/FsPaths.h"
#include "base/KeloError.h"
#include "projects/FindFiles.h"

namespace corvane {
namespace {

constexpr const char* kBackupSubfolder = "Backup/";
constexpr const char* kToLoadSubfolder = "ToLoad/";

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// Whether the folder holds anything under this name in any letter case: a copy must not take
// the place of such a file, as it could not on the file system these projects come from.
bool NameTaken(const std::string& folder, const std::string& name) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return false;
  while (const dirent* item = readdir(dir.get())) {
    if (SameIgnoringCase(item->d_name, name)) return true;
  }
  return false;
}

void TakeOverFolder(const std::string& source, const std::string& target) {
  for (const auto& path : FindFiles(source, "*.*", true)) {
    const std::string name = fs_paths::NamePart(path);
    if (NameTaken(target, name)) continue;
    std::error_code error;
    if (!std::filesystem::copy_file(path, target + name, std::filesystem::copy_options::none, error))
      continue;
    // A copied project keeps its time, as the backups' names and the user's sorting rely on it.
    const auto time = std::filesystem::last_write_time(path, error);
    if (!error) std::filesystem::last_write_time(target + name, time, error);
  }
}

// Takes the path out of the listing: the exact path when listed, else the first one that differs
// only in letter case. Returns whether one was taken.
bool TakeFromListing(StringList& listing, const std::string& path) {
  auto found = std::find(listing.begin(), listing.end(), path);
  if (found == listing.end())
    found = std::find_if(listing.begin(), listing.end(),
                         [&path](const std::string& listed) { return SameIgnoringCase(listed, path); });
  if (found == listing.end()) return false;
  listing.erase(found);
  return true;
}

// The entry's picture with the folder's mark; nothing when the entry is not usable in the list.
std::optional<int> UsablePicture(const TKeloProject& entry, int folderMark) {
  switch (entry.Kind()) {
    case TProjectKind::pkProgram:
      return folderMark + kPictureProgram;
    case TProjectKind::pkZip:
    case TProjectKind::pkPiz:
      try {
        if (!entry.IsValidProject()) return std::nullopt;
      } catch (const KeloError&) {
        return std::nullopt;  // an archive that cannot be read is not a usable project
      }
      return folderMark + KindPicture(entry.Kind());
    default:
      return std::nullopt;
  }
}

void CheckListedEntries(ProjectListModel& list, StringList& backups, StringList& toLoad) {
  for (std::size_t i = 0; i < list.Count();) {
    const TKeloProject& entry = list.At(i);
    const std::string path = entry.FullPath();
    if (!fs_paths::FileExists(path)) {
      list.Remove(i);
      continue;
    }
    int mark = 0;
    if (TakeFromListing(backups, path)) mark = kBackupFolderMark;
    if (TakeFromListing(toLoad, path)) mark = kToLoadFolderMark;
    const auto picture = UsablePicture(entry, mark);
    if (!picture) {
      list.Remove(i);
      continue;
    }
    list.SetPicture(i, *picture);
    ++i;
  }
}

void AddListing(ProjectListModel& list, const std::string& dataFolder, const StringList& listing,
                int folderMark) {
  for (const auto& path : listing) {
    auto entry = std::make_unique<TKeloProject>(dataFolder);
    entry->SetFileName(path);
    const auto picture = UsablePicture(*entry, folderMark);
    bool added = false;
    const std::size_t index = AddProjectItem(list, std::move(entry), &added);
    // An entry listed before keeps its place and picture; a new one stays only when usable.
    if (!added) continue;
    if (picture)
      list.SetPicture(index, *picture);
    else
      list.Remove(index);
  }
}

}  // namespace

int KindPicture(TProjectKind kind) {
  switch (kind) {
    case TProjectKind::pkUnknown:
      return kPictureUnknown;
    case TProjectKind::pkProgram:
      return kPictureProgram;
    case TProjectKind::pkZip:
      return kPictureZip;
    case TProjectKind::pkPiz:
      return kPicturePiz;
    default:
      return -1;
  }
}

void TakeOverProjects(const ProjectFolders& folders) {
  const std::string dataFolder = fs_paths::WithTrailingSlash(folders.dataFolder);
  if (folders.programFolder.empty() || dataFolder.empty()) return;
  const std::string programFolder = fs_paths::WithTrailingSlash(folders.programFolder);
  for (const char* sub : {kBackupSubfolder, kToLoadSubfolder})
    TakeOverFolder(programFolder + sub, dataFolder + sub);
}

void ScanProjectFolders(ProjectListModel& list, const ProjectFolders& folders, bool addBackups,
                        bool addToLoad) {
  const std::string dataFolder = fs_paths::WithTrailingSlash(folders.dataFolder);
  TakeOverProjects(folders);

  // Without a data folder there is nothing to list; the entries are still checked.
  StringList backups =
      dataFolder.empty() ? StringList() : FindFiles(dataFolder + kBackupSubfolder, "*.*", true);
  StringList toLoad =
      dataFolder.empty() ? StringList() : FindFiles(dataFolder + kToLoadSubfolder, "*.*", true);
  CheckListedEntries(list, backups, toLoad);
  if (addBackups) AddListing(list, dataFolder, backups, kBackupFolderMark);
  if (addToLoad) AddListing(list, dataFolder, toLoad, kToLoadFolderMark);
}

std::size_t AddProjectItem(ProjectListModel& list, std::unique_ptr<TKeloProject> entry, bool* added) {
  return list.Add(std::move(entry), added);
}

}  // namespace corvane
