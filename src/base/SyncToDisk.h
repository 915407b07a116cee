#pragma once
// What a job reports as done must survive a power cut: the data of a file on the disk before its
// final name points at it, and the folder's entry of that name on the disk after. 0 or the errno.
#include <string>

namespace corvane {

int SyncFd(int fd);
// The file's data (opened without following a link).
int SyncFile(const std::string& path);
// The folder's entries: the names made, renamed or removed in it.
int SyncFolder(const std::string& folder);
// The folder that holds `path`.
int SyncFolderOf(const std::string& path);

}  // namespace corvane
