/*
 * Writes a backup folder into a git repository as blobs and trees and turns file modification
 * times into the sidecar text. TreeWriter walks the folder depth first: Entries lists one level,
 * Folder writes a subfolder's tree through Entries, and File writes a blob while recording the
 * file's time by relative path. WriteContentTree keeps the top level in memory so TopLevelChanges
 * can compare it with an earlier version; only WriteVersionTree adds the manifest and the
 * ".corvane/times" sidecar and writes the top-level tree.
 */
#include "history/ContentTree.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "base/KeloError.h"
#include "history/ChangedParts.h"
#include "history/GitCall.h"
#include "operations/ArchiveManifest.h"

namespace corvane::history {
namespace {

namespace fs = std::filesystem;

TreeBuilder NewBuilder(git_repository* repo, const git_tree* from = nullptr) {
  git_treebuilder* builder = nullptr;
  Check(git_treebuilder_new(&builder, repo, from), "Cannot build a tree");
  return TreeBuilder(builder);
}

void Insert(git_treebuilder* builder, const std::string& name, const git_oid& id, git_filemode_t mode,
            const std::string& path) {
  Check(git_treebuilder_insert(nullptr, builder, name.c_str(), &id, mode),
        "Cannot keep " + path + " in the history");
}

git_oid Write(git_treebuilder* builder) {
  git_oid id{};
  Check(git_treebuilder_write(&id, builder), "Cannot write a tree");
  return id;
}

git_oid BlobFromText(git_repository* repo, const std::string& text) {
  git_oid id{};
  Check(git_blob_create_from_buffer(&id, repo, text.data(), text.size()), "Cannot write to the history");
  return id;
}

// Holds the folder root, which ends with "/", and the times of every file it has written; relative
// paths end with "/" for folders and are empty for the root.
class TreeWriter {
 public:
  TreeWriter(git_repository* repo, std::string root) : repo_(repo), root_(std::move(root)) {}

  // The tree of one folder level; nothing when it holds no file at any depth.
  std::optional<git_oid> Folder(const std::string& relative) {
    TreeBuilder builder = NewBuilder(repo_);
    for (const ContentEntry& entry : Entries(relative))
      Insert(builder.get(), entry.name, entry.id, entry.mode, relative + entry.name);
    // A folder with no file at any depth gives no tree, so its parent leaves it out.
    if (git_treebuilder_entrycount(builder.get()) == 0) return std::nullopt;
    return Write(builder.get());
  }

  // One folder level's files and written subfolders, by name; the manifest and sidecar left out at
  // the top.
  std::vector<ContentEntry> Entries(const std::string& relative) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    // Errors come back through `error` rather than as exceptions; the loop stops at the first one
    // and the throw below reports it.
    for (fs::directory_iterator it(root_ + relative, error), end; !error && it != end; it.increment(error))
      entries.push_back(*it);
    if (error) throw KeloError("Cannot list " + root_ + relative + ": " + error.message());
    // Sorting by file name keeps the returned entries in name order, whatever order the directory
    // yields them in.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });

    std::vector<ContentEntry> kept;
    for (const auto& entry : entries) {
      const std::string name = entry.path().filename().string();
      const std::string path = relative + name;
      // Only at the top level: MANIFEST.JSON is left to WriteVersionTree, and an entry named like
      // the sidecar folder would collide with it.
      if (relative.empty() && (name == kManifestName || name == kSidecarFolder)) {
        if (name == kSidecarFolder)
          throw KeloError("A backup cannot hold " + path + ": the name is the history's own");
        continue;
      }
      // symlink_status does not follow links, so a symbolic link falls to the last branch and is
      // refused.
      const auto status = entry.symlink_status(error);
      if (error) throw KeloError("Cannot read " + root_ + path + ": " + error.message());
      if (fs::is_directory(status)) {
        if (const auto tree = Folder(path + "/")) kept.push_back({name, *tree, GIT_FILEMODE_TREE});
      } else if (fs::is_regular_file(status)) {
        kept.push_back({name, File(path), GIT_FILEMODE_BLOB});
      } else {
        throw KeloError("Cannot keep " + root_ + path + " in the history: not a regular file");
      }
    }
    return kept;
  }

  git_oid File(const std::string& path) {
    // The times text holds one path per line, so a line end in a name would split its entry.
    if (path.find('\n') != std::string::npos)
      throw KeloError("Cannot keep a file name with a line end: " + path);
    const std::string full = root_ + path;
    struct stat info {};
    if (::stat(full.c_str(), &info) != 0) throw KeloError("Cannot read " + full);
    times_[path] = static_cast<int64_t>(info.st_mtime);
    git_oid id{};
    Check(git_blob_create_from_disk(&id, repo_, full.c_str()), "Cannot read " + full);
    return id;
  }

  std::map<std::string, int64_t>& Times() { return times_; }

 private:
  git_repository* repo_;
  std::string root_;
  std::map<std::string, int64_t> times_;
};

}  // namespace

std::string TimesText(const std::map<std::string, int64_t>& times) {
  std::string text;
  for (const auto& [path, seconds] : times) text += std::to_string(seconds) + " " + path + "\n";
  return text;
}

std::map<std::string, int64_t> ParseTimes(const std::string& text) {
  std::map<std::string, int64_t> times;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const std::size_t blank = line.find(' ');
    if (blank != std::string::npos && blank > 0) {
      try {
        // The path is everything after the first blank, so it may hold blanks: "12 SendRoot/A
        // B.TXT" gives "SendRoot/A B.TXT" at 12. A line with no blank, or one starting with a
        // blank, is skipped, and std::stoll throws for text that does not start with a number.
        times[line.substr(blank + 1)] = std::stoll(line.substr(0, blank));
      } catch (const std::exception&) {
        // A line that is not "<seconds> <path>" gives no time; the file keeps the version's time.
      }
    }
    // A last line without a line end is read too; stepping past the text's end stops the loop.
    start = end + 1;
  }
  return times;
}

ContentTree WriteContentTree(git_repository* repo, const std::string& folder) {
  TreeWriter writer(repo, folder);
  std::vector<ContentEntry> entries = writer.Entries("");
  if (entries.empty()) throw KeloError("Nothing to keep: " + folder + " holds no file");
  return ContentTree{std::move(entries), std::move(writer.Times())};
}

std::vector<std::string> TopLevelChanges(const git_tree* before, const ContentTree& content) {
  std::map<std::string, const ContentEntry*> wanted;
  // Entries of the new content still unmatched after the loop below are the new ones.
  for (const ContentEntry& entry : content.entries) wanted[entry.name] = &entry;
  std::set<std::string> changed;
  const std::size_t count = before == nullptr ? 0 : git_tree_entrycount(before);
  for (std::size_t i = 0; i < count; ++i) {
    const git_tree_entry* entry = git_tree_entry_byindex(before, i);
    const std::string name = git_tree_entry_name(entry);
    // The earlier version's manifest and sidecar are not content and never count as changes.
    if (!IsContentPath(name) || name == kSidecarFolder) continue;
    const auto found = wanted.find(name);
    if (found == wanted.end()) {
      changed.insert(name);  // gone
      continue;
    }
    // A file that became a folder, or the other way round, counts as changed even where the ids
    // match.
    if (git_tree_entry_filemode(entry) != found->second->mode ||
        !git_oid_equal(git_tree_entry_id(entry), &found->second->id))
      changed.insert(name);
    wanted.erase(found);
  }
  for (const auto& [name, entry] : wanted) changed.insert(name);  // new
  return {changed.begin(), changed.end()};
}

git_oid WriteVersionTree(git_repository* repo, const std::string& folder, const ContentTree& content) {
  TreeBuilder full = NewBuilder(repo);
  for (const ContentEntry& entry : content.entries)
    Insert(full.get(), entry.name, entry.id, entry.mode, entry.name);
  std::map<std::string, int64_t> times = content.times;
  std::error_code error;
  // symlink_status keeps a manifest that is a symbolic link out, as Entries does for content.
  if (fs::is_regular_file(fs::symlink_status(folder + kManifestName, error))) {
    TreeWriter writer(repo, folder);
    Insert(full.get(), kManifestName, writer.File(kManifestName), GIT_FILEMODE_BLOB, kManifestName);
    // insert keeps a time already in the map; this adds the manifest's time next to the content's.
    times.insert(writer.Times().begin(), writer.Times().end());
  }
  TreeBuilder sidecar = NewBuilder(repo);
  Insert(sidecar.get(), "times", BlobFromText(repo, TimesText(times)), GIT_FILEMODE_BLOB, kTimesFile);
  // The sidecar's one file "times" lives in a tree of its own, hung at ".corvane" in the version
  // tree.
  Insert(full.get(), kSidecarFolder, Write(sidecar.get()), GIT_FILEMODE_TREE, kSidecarFolder);
  return Write(full.get());
}

}  // namespace corvane::history
