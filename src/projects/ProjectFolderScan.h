// The project list kept consistent with the disk: projects kept next to the program are taken
// over into the data folder, entries whose file is gone or unusable leave the list, and the
// contents of the data folder's "Backup/" and "ToLoad/" folders are added on request. The
// command line and the desktop both use it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "projects/KeloProject.h"
#include "projects/ProjectListModel.h"

namespace corvane {

// Pictures of the list view: the kind's picture plus the folder's mark.
inline constexpr int kPictureUnknown = 0;
inline constexpr int kPictureProgram = 1;
inline constexpr int kPictureZip = 2;
inline constexpr int kPicturePiz = 3;
inline constexpr int kBackupFolderMark = 4;
inline constexpr int kToLoadFolderMark = 8;

// The plain picture of a kind (unknown 0, program 1, ZIP 2, PIZ 3); -1 for the other kinds,
// which keep whatever picture they had.
int KindPicture(TProjectKind kind);

struct ProjectFolders {
  std::string dataFolder;     // ends with "/"; holds "Backup/" and "ToLoad/"
  std::string programFolder;  // the folder of the executable, ends with "/"; empty: nothing to take over
};

// Copies every file below programFolder's "Backup/" and "ToLoad/" (subfolders flattened) into the
// data folder's folder of the same name unless a file of that name, in any letter case, is already
// there. Failures are silent. Nothing is opened but the files copied: a job without a list takes
// over what a list would show without reading any archive.
void TakeOverProjects(const ProjectFolders& folders);

// 1. TakeOverProjects.
// 2. Drops every entry whose file is gone, that is neither a program file nor a valid project
//    archive; the others get the picture of their kind and folder.
// 3. With addBackups / addToLoad, adds the files below the data folder's "Backup/" / "ToLoad/"
//    that are not listed yet (usable ones only, with the folder's pictures).
// A listed path matches a file of a folder listing exactly, or else without regard to letter
// case, so two files whose names differ only in case are both listed once.
void ScanProjectFolders(ProjectListModel& list, const ProjectFolders& folders, bool addBackups,
                        bool addToLoad);

// Lists the entry unless an entry with exactly the same FullPath is listed (the new entry is then
// dropped). Returns the position of the listed entry; `added` tells which happened.
std::size_t AddProjectItem(ProjectListModel& list, std::unique_ptr<TKeloProject> entry,
                           bool* added = nullptr);

}  // namespace corvane
