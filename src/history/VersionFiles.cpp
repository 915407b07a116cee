// A version back on disk: its files with their times, and as a ZIP archive a load accepts.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/KeloError.h"
#include "base/TemporaryFolder.h"
#include "history/ChangedParts.h"
#include "history/ContentTree.h"
#include "history/GitCall.h"
#include "history/HistoryStore.h"
#include "operations/ArchiveManifest.h"
#include "projects/KeloProject.h"
#include "protocol/PcFile.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace history;

// The blob is owned by a Blob. A failed lookup throws, naming the path inside the history.
Blob LookupBlob(git_repository* repo, const git_oid& id, const std::string& path) {
  git_blob* blob = nullptr;
  Check(git_blob_lookup(&blob, repo, &id), "Cannot read " + path + " from the history");
  return Blob(blob);
}

// A name from a tree becomes a file name only when it cannot lead out of the folder.
void CheckName(const std::string& name, const std::string& path) {
  // Rejects "", ".", ".." and any name with a slash. For example, a top-level entry ".." would
  // otherwise write into the folder's parent.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    throw KeloError("The history holds an unusable file name: " + path);
}

// Replaces any file already at `file`. The stream is checked only after close, so a failed write
// and a failed final flush both throw.
void WriteBlob(git_repository* repo, const git_oid& id, const std::string& file, const std::string& path) {
  const Blob blob = LookupBlob(repo, id, path);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(git_blob_rawcontent(blob.get())),
            static_cast<std::streamsize>(git_blob_rawsize(blob.get())));
  out.close();
  if (!out) throw KeloError("Cannot write " + file + ": " + std::strerror(errno));
}

// Recreates `tree` under folder + relative. At the top `relative` is "", and below it ends in "/",
// so the paths it builds, such as "a/b", match the keys of `times`. A folder is made even when its
// tree is empty.
void WriteTree(git_repository* repo, const git_tree* tree, const std::string& folder,
               const std::string& relative, const std::map<std::string, int64_t>& times) {
  std::error_code error;
  fs::create_directories(folder + relative, error);
  if (error) throw KeloError("Cannot create " + folder + relative + ": " + error.message());
  for (std::size_t i = 0; i < git_tree_entrycount(tree); ++i) {
    const git_tree_entry* entry = git_tree_entry_byindex(tree, i);
    const std::string name = git_tree_entry_name(entry);
    const std::string path = relative + name;
    CheckName(name, path);
    // The sidecar folder is skipped only at the top; a folder of that name deeper down is written
    // like any other.
    if (relative.empty() && name == kSidecarFolder) continue;
    switch (git_tree_entry_type(entry)) {
      case GIT_OBJECT_TREE: {
        git_tree* raw = nullptr;
        Check(git_tree_lookup(&raw, repo, git_tree_entry_id(entry)),
              "Cannot read " + path + " from the history");
        const Tree sub(raw);
        WriteTree(repo, sub.get(), folder, path + "/", times);
        break;
      }
      case GIT_OBJECT_BLOB: {
        WriteBlob(repo, *git_tree_entry_id(entry), folder + path, path);
        // A file without an entry in `times` keeps the time of this write. A file whose listed
        // time cannot be set stops the whole write.
        const auto time = times.find(path);
        if (time != times.end() && !SetPcModifiedTime(folder + path, time->second))
          throw KeloError("Cannot set the time of " + folder + path);
        break;
      }
      // Any other entry, such as a submodule's commit, stops the write and leaves behind whatever
      // was already written.
      default:
        throw KeloError("The history holds something that is not a file: " + path);
    }
  }
}

std::map<std::string, int64_t> VersionTimes(git_repository* repo, const git_tree* tree) {
  git_tree_entry* raw = nullptr;
  // A version without the times file, or one whose entry cannot be read, gives no times.
  if (git_tree_entry_bypath(&raw, tree, kTimesFile) != 0) return {};
  const TreeEntry entry(raw);
  const Blob blob = LookupBlob(repo, *git_tree_entry_id(entry.get()), kTimesFile);
  return ParseTimes(std::string(static_cast<const char*>(git_blob_rawcontent(blob.get())),
                                static_cast<std::size_t>(git_blob_rawsize(blob.get()))));
}

}  // namespace

void HistoryStore::WriteVersionFiles(const std::string& commitId, const std::string& folder) const {
  const Repository repo = OpenRepository(folder_);
  const Commit commit = LookupCommit(repo.get(), OidFromText(commitId));
  const Tree tree = CommitTree(commit.get());
  WriteTree(repo.get(), tree.get(), folder, "", VersionTimes(repo.get(), tree.get()));
}

void HistoryStore::ExportVersion(const std::string& commitId, const std::string& zipPath) const {
  const TemporaryFolder scratch("corvane-history.");
  const std::string folder = scratch.Path() + "version/";
  WriteVersionFiles(commitId, folder);
  std::string problem;
  // Only a Mismatch stops the export; any other result of the check goes on to packing.
  if (CheckManifest(folder, problem) == ManifestCheck::Mismatch)
    throw KeloError("Version " + commitId + " does not match its " + kManifestName + ": " + problem);

  // Packed under a name of its own first: a failure never leaves a half archive under the name asked for.
  const std::string target = fs::absolute(zipPath).lexically_normal().string();
  // The process id keeps two exports to one target apart, e.g. "/out/v.zip.part-4242" beside
  // "/out/v.zip". Keeping both in one folder keeps the rename within it.
  const std::string partial = target + ".part-" + std::to_string(::getpid());
  TKeloProject entry(scratch.Path());
  entry.SetFolder(folder);
  try {
    // A false return becomes a throw, so the catch below removes the partial archive on both
    // failure paths.
    if (!entry.ArchiveFolder(partial, nullptr)) throw KeloError("Cannot write " + target);
  } catch (...) {
    ::unlink(partial.c_str());
    throw;
  }
  if (::rename(partial.c_str(), target.c_str()) != 0) {
    // errno is saved before unlink, which may change it, so the message reports the rename's
    // error.
    const int why = errno;
    ::unlink(partial.c_str());
    throw KeloError("Cannot write " + target + ": " + std::strerror(why));
  }
}

}  // namespace corvane
