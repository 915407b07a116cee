// The history's upkeep: a controller's branch of many nightly versions (one small card file and the
// registers new each night), its object store and the time to list its versions, before and after
// `HistoryStore::Maintain`. Prints figures; never fails.
//   bench_upkeep [VERSIONS]   (default 1000)
#include <git2.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "base/DeleteFolder.h"
#include "history/HistoryStore.h"
#include "operations/ArchiveManifest.h"

namespace {

using bench::Clock;
using bench::Seconds;
namespace fs = std::filesystem;

// Totals of the object folder as Measure tallies them.
struct Store {
  std::size_t looseFiles = 0;
  uint64_t bytes = 0;      // the files' sizes
  uint64_t diskBytes = 0;  // the blocks they take
};

// Walks the folder recursively and stops at the first iterator error, returning the totals
// gathered so far. Every regular file whose parent folder is not named "pack" counts as loose.
Store Measure(const std::string& objects) {
  Store store;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(objects, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    store.bytes += it->file_size(error);
    struct stat info {};
    if (::stat(it->path().c_str(), &info) == 0)
      store.diskBytes += static_cast<uint64_t>(info.st_blocks) * 512;
    if (it->path().parent_path().filename() != "pack") ++store.looseFiles;
  }
  return store;
}

// Creates any missing parent folders and replaces the file's whole content; nothing is checked.
void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Times a single Versions call and hands its count back through versions.
double ListSeconds(const corvane::HistoryStore& store, const std::string& branch, std::size_t& versions) {
  const auto start = Clock::now();
  versions = store.Versions(branch).size();
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  const int versions = argc > 1 ? std::atoi(argv[1]) : 1000;
  // The figures are the repository's, not the disk's: syncing each version is switched off here.
  git_libgit2_init();
  git_libgit2_opts(GIT_OPT_ENABLE_FSYNC_GITDIR, 0);
  char pattern[] = "/tmp/corvane-bench-upkeep-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so pattern holds the new folder's name afterwards;
  // failing, the run ends with 1.
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string base = pattern;
  const std::string folder = base + "/backup/";
  // These files are written once with the same content, so after the first version they add no new
  // objects; only PLANT.REM and DAY.TXT change each night.
  Write(folder + "PLANT.70K", std::string(256 * 1024, 'P'));
  Write(folder + "PLANT.MTB", std::string(16 * 1024, 'T'));
  for (int i = 0; i < 20; ++i)
    Write(folder + "SendRoot/RECIPES/R" + std::to_string(i) + ".TXT", std::string(2000, 'r'));
  const corvane::HistoryStore store = corvane::HistoryStore::OpenOrCreate(base + "/History");
  corvane::BackupFacts facts;
  facts.controllerName = "bench";
  const std::string branch = "controllers/bench";

  const auto start = Clock::now();
  for (int night = 0; night < versions; ++night) {
    // The night's number leads the text, so every version brings a new register blob and a new log
    // blob.
    Write(folder + "PLANT.REM", "registers of night " + std::to_string(night) + std::string(4096, 'R'));
    Write(folder + "SendRoot/LOG/DAY.TXT", "log of night " + std::to_string(night) + "\n");
    corvane::ManifestIdentity id;
    // Nights lie one day (86400 s) apart from a fixed starting stamp.
    id.utcSeconds = 1714824309 + static_cast<int64_t>(night) * 86400;
    id.programName = "PLANT";
    std::string error;
    // The manifest is rewritten before each commit, so each version carries its own stamp.
    corvane::WriteManifest(folder, id, error);
    store.CommitBackup(folder, branch, facts);
  }
  const double committing = Seconds(start);
  std::printf("%d versions committed in %.1f s (%.1f ms each, without sync)\n", versions, committing,
              1000 * committing / versions);

  std::size_t listed = 0;
  // Measured before Maintain, so these figures show the loose store that the commits left behind.
  const Store before = Measure(store.Folder() + "objects");
  const double listBefore = ListSeconds(store, branch, listed);
  std::printf(
      "before upkeep: %zu loose files, %.2f MiB on disk (%.1f KiB and %.1f files a version; %.2f MiB of "
      "data); "
      "history lists %zu versions in %.3f s\n",
      before.looseFiles, before.diskBytes / 1048576.0, before.diskBytes / 1024.0 / versions,
      static_cast<double>(before.looseFiles) / versions, before.bytes / 1048576.0, listed, listBefore);

  const auto upkeepStart = Clock::now();
  // Maintain is called with a zero duration.
  const corvane::UpkeepReport report = store.Maintain(std::chrono::seconds(0));
  const double upkeep = Seconds(upkeepStart);
  const Store after = Measure(store.Folder() + "objects");
  const double listAfter = ListSeconds(store, branch, listed);
  std::printf("upkeep %.2f s: %zu objects packed, %zu unreferenced dropped, %zu loose left\n", upkeep,
              report.packed, report.dropped, report.looseAfter);
  std::printf(
      "after upkeep: %zu loose files, %.2f MiB on disk (%.1f KiB a version); history lists %zu versions in "
      "%.3f s\n",
      after.looseFiles, after.diskBytes / 1048576.0, after.diskBytes / 1024.0 / versions, listed, listAfter);
  // Removes the whole scratch tree, repository included.
  corvane::DeleteFolder(base + "/");
  return 0;
}
