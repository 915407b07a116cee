// What syncing to disk costs a backup: the archive's pack (its data synced before its rename and its
// folder after) against the sync of a file of the archive's size alone, a job record appended with
// and without its sync, and a version of the history committed with libgit2's sync on and off.
// Run it on the disk the data folder lives on (`TMPDIR=/that/disk`); on tmpfs a sync costs nothing.
// Prints figures; never fails.
//   bench_sync [CARD_FILES] [CARD_KIB]   (default 200 files of 25 KiB: 5 MiB)
#include <fcntl.h>
#include <git2.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "BenchSupport.h"
#include "base/SyncToDisk.h"
#include "history/GitLibrary.h"
#include "history/HistoryStore.h"
#include "jobs/JobRecord.h"
#include "operations/ArchiveManifest.h"
#include "projects/KeloProject.h"

namespace {

using bench::Clock;
using bench::Seconds;
namespace fs = std::filesystem;

// Card files of bytes deflate cannot shrink, so the archive is as large as the backup: the most
// there is to sync.
void CardFolder(const std::string& folder, int files, std::size_t size, unsigned seed) {
  for (int i = 0; i < files; ++i) {
    const std::string path =
        folder + "SendRoot/D" + std::to_string(i % 10) + "/F" + std::to_string(i) + ".BIN";
    fs::create_directories(fs::path(path).parent_path());
    std::string bytes(size, '\0');
    unsigned state = (seed + static_cast<unsigned>(i)) * 2654435761u + 1u;
    for (char& c : bytes) {
      state = state * 1664525u + 1013904223u;
      c = static_cast<char>(state >> 24);
    }
    std::ofstream(path, std::ios::binary) << bytes;
  }
}

// Seconds to sync a freshly written file of `size` bytes and then its folder: what the archive's
// syncs add to its pack.
double SyncOfAFile(const std::string& folder, std::size_t size) {
  const std::string path = folder + "synced.bin";
  bench::WriteFile(path, size, 3);
  const auto start = Clock::now();
  corvane::SyncFile(path);
  corvane::SyncFolder(folder);
  const double took = Seconds(start);
  fs::remove(path);
  return took;
}

void Archives(const std::string& base, int files, std::size_t size) {
  constexpr int kRounds = 5;
  double pack = 0, sync = 0;
  std::uintmax_t archiveSize = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string folder = base + "/backup" + std::to_string(round) + "/";
    CardFolder(folder, files, size, 11u * static_cast<unsigned>(round));
    corvane::TKeloProject entry("");
    entry.SetFolder(folder);
    const std::string archive = base + "/backup" + std::to_string(round) + ".ZIP";
    auto start = Clock::now();
    entry.ArchiveFolder(archive, nullptr);
    pack += Seconds(start);
    archiveSize = fs::file_size(archive);
    sync += SyncOfAFile(base + "/", archiveSize);
  }
  std::printf(
      "archive of %d files, %.1f MiB (archive %.1f MiB): pack with sync %.3f s, of that the syncs %.3f s "
      "(%.0f %%); without sync about %.3f s\n",
      files, double(files) * double(size) / 1048576.0, double(archiveSize) / 1048576.0, pack / kRounds,
      sync / kRounds, 100 * sync / pack, (pack - sync) / kRounds);
}

void JobRecords(const std::string& base) {
  constexpr int kRecords = 100;
  nlohmann::json record = {
      {"format", 1},
      {"started", "2026-12-17T06:22:40Z"},
      {"outcome", "succeeded"},
      {"logLines", std::vector<std::string>(40, "DOWNLOADING FILE: //SUB/FILE.TXT... Ok")}};
  const std::string text = record.dump() + "\n";
  std::string error;
  auto start = Clock::now();
  for (int i = 0; i < kRecords; ++i) corvane::AppendJsonLine(base + "/JOBS.JSONL", record, error);
  const double synced = Seconds(start) / kRecords;
  start = Clock::now();
  for (int i = 0; i < kRecords; ++i) {
    const int fd = ::open((base + "/PLAIN.JSONL").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (::write(fd, text.data(), text.size()) < 0) std::perror("write");
    ::close(fd);
  }
  const double plain = Seconds(start) / kRecords;
  std::printf("job record of %zu B: appended with sync %.2f ms, without %.3f ms\n", text.size(),
              synced * 1000, plain * 1000);
}

void History(const std::string& base, int files, std::size_t size) {
  const corvane::history::GitLibrary held;  // keeps the option as set here for every commit below
  const std::string folder = base + "/history-backup/";
  CardFolder(folder, files, size, 5);
  for (const int sync : {1, 0}) {
    git_libgit2_opts(GIT_OPT_ENABLE_FSYNC_GITDIR, sync);
    const corvane::HistoryStore store =
        corvane::HistoryStore::OpenOrCreate(base + "/history-" + std::to_string(sync));
    corvane::BackupFacts facts;
    facts.controllerName = "bench";
    store.CommitBackup(folder, "controllers/bench", facts);  // the first version: every file
    constexpr int kVersions = 10;
    double took = 0;
    for (int version = 1; version <= kVersions; ++version) {
      CardFolder(folder + "changed/", 1, size, 100u + static_cast<unsigned>(version));
      corvane::ManifestIdentity id;
      id.utcSeconds = 1714824309 + version * 86400;
      id.programName = "BENCH";
      std::string error;
      corvane::WriteManifest(folder, id, error);
      const auto start = Clock::now();
      store.CommitBackup(folder, "controllers/bench", facts);
      took += Seconds(start);
    }
    std::printf("history version, one card file changed: commit %s sync %.3f s\n", sync ? "with" : "without",
                took / kVersions);
  }
  git_libgit2_opts(GIT_OPT_ENABLE_FSYNC_GITDIR, 1);
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::size_t size = (argc > 2 ? std::size_t(std::atoi(argv[2])) : 25) * 1024;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = std::string(tmp != nullptr ? tmp : "/tmp") + "/bench-sync-XXXXXX";
  if (::mkdtemp(base.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::printf("bench_sync in %s\n", base.c_str());
  Archives(base, files, size);
  JobRecords(base);
  History(base, files, size);
  fs::remove_all(base);
  return 0;
}
