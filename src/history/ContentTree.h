#pragma once
// A backup's folder as git trees (internal). Git keeps no file times, but a load sends card files
// with their times, so the times travel beside the files in the sidecar ".corvane/times" (one
// "<seconds> <path>" line per file).
#include <git2.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace corvane::history {

// The controller's content of a backup folder: every file but MANIFEST.JSON. Whether a backup
// changed anything is decided on it alone, and its files and folders are written first, so that a
// backup that changed nothing leaves nothing new in the repository. Its top level stays in memory:
// as a tree of its own nothing would ever refer to it.
struct ContentEntry {
  std::string name;
  git_oid id{};
  git_filemode_t mode = GIT_FILEMODE_BLOB;
};
struct ContentTree {
  std::vector<ContentEntry> entries;     // the top level, by name
  std::map<std::string, int64_t> times;  // by path below the folder
};

// Writes every file below `folder` (ending with "/") but MANIFEST.JSON into the repository. Throws
// KeloError for a file that cannot be read or kept (a symbolic link, a name git refuses) and for a
// folder without files.
ContentTree WriteContentTree(git_repository* repo, const std::string& folder);

// The names of the top-level entries (files, and folders such as "SendRoot") in which the version
// `before` (may be null: every entry) and this content differ, its manifest and sidecar aside; empty
// when the version holds exactly this content.
std::vector<std::string> TopLevelChanges(const git_tree* before, const ContentTree& content);

// What a version holds: the content, the folder's MANIFEST.JSON (when it has one) and the sidecar.
git_oid WriteVersionTree(git_repository* repo, const std::string& folder, const ContentTree& content);

// The sidecar's text, and the times it holds by path.
std::string TimesText(const std::map<std::string, int64_t>& times);
std::map<std::string, int64_t> ParseTimes(const std::string& text);

}  // namespace corvane::history
