// The backup history's cost: committing a FAST backup of 200 card files (2 MiB) against the
// backup's own time, the commit of an unchanged backup, and the repository's growth over ten
// versions in each of which one card file changes (loose objects as written, and packed as
// `git gc` would pack them). Prints figures; never fails.
//   bench_history [CARD_FILES] [CARD_MIB]   (default 200 files, 2 MiB)
#include <git2.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "BenchSupport.h"
#include "history/HistoryStore.h"
#include "operations/ArchiveManifest.h"
#include "operations/BackupOperation.h"
#include "plcsim/Simulator.h"

namespace {

using bench::Clock;
using bench::Seconds;
namespace fs = std::filesystem;

// The error_code overloads end the walk on a vanished or unreadable entry instead of throwing; the
// total counted up to then is returned.
uint64_t FolderBytes(const std::string& folder) {
  uint64_t bytes = 0;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error))
    if (it->is_regular_file(error)) bytes += it->file_size(error);
  return bytes;
}

// The size of one pack holding every object of the repository, as `git gc` would make it.
uint64_t PackedBytes(const std::string& repoFolder) {
  // The pack is built in memory and only its size is kept; when the repository does not open or
  // any step fails, the result is 0.
  git_libgit2_init();
  git_repository* repo = nullptr;
  git_packbuilder* pack = nullptr;
  git_revwalk* walk = nullptr;
  uint64_t bytes = 0;
  if (git_repository_open_bare(&repo, repoFolder.c_str()) == 0 && git_packbuilder_new(&pack, repo) == 0 &&
      git_revwalk_new(&walk, repo) == 0) {
    // Only objects reachable from the branches go into the pack; anything no branch reaches is
    // left out, as it would be from a gc pack.
    git_revwalk_push_glob(walk, "refs/heads/*");
    if (git_packbuilder_insert_walk(pack, walk) == 0) {
      git_buf buffer = GIT_BUF_INIT;
      if (git_packbuilder_write_buf(&buffer, pack) == 0) bytes = buffer.size;
      git_buf_dispose(&buffer);
    }
  }
  git_revwalk_free(walk);
  git_packbuilder_free(pack);
  git_repository_free(repo);
  git_libgit2_shutdown();
  return bytes;
}

// Bytes deflate cannot shrink, so the growth is what a changed file of real data costs.
void WriteNoise(const std::string& path, std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed * 2654435761u + 1u;
  for (auto& b : bytes) {
    // A 13/17/5 xor-shift step per byte, keeping its low 8 bits; different seeds give different
    // byte streams.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<char>(state & 0xFF);
  }
  // trunc replaces any earlier contents, so a rewritten file is fully new data.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::unique_ptr<corvane::TKeloProject> Backup(uint16_t port, const std::string& data, double& took) {
  bench::Context c(port, data);
  c.ctx.transferMode = corvane::TransferMode::Fast;
  corvane::DeviceModel device;
  device.SetIpAddress("127.0.0.1");
  corvane::TPlcInfoStruct info;
  info.programName = "BENCH";
  info.programVersion = "1.0";
  device.SetProgramInfo(info);
  const auto start = Clock::now();
  auto entry = corvane::BackupOperation(c.ctx, &device, corvane::Access{});
  // The time is set even when the backup fails and returns null.
  took = Seconds(start);
  return entry;
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 200;
  const int mib = argc > 2 ? std::atoi(argv[2]) : 2;
  char pattern[] = "/tmp/corvane-bench-history-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string base = pattern;
  const std::size_t fileSize = bench::WriteCardFiles(base + "/card", files, mib);
  std::printf(
      "controller: 512 KiB program, 64 KiB registers and databox, %d card files of %zu B (%d MiB); "
      "every reply 2 ms late; FAST mode\n",
      files, fileSize, mib);
  auto sim = bench::StartController(bench::LineController(base + "/card", true));
  if (!sim) return 1;
  // The store that receives the three commits below; the growth test uses a repository of its own.
  const corvane::HistoryStore store = corvane::HistoryStore::OpenOrCreate(base + "/data/History");
  corvane::BackupFacts facts;
  facts.controllerName = "bench";

  double backupTook = 0;
  auto first = Backup(sim->Port(0), base + "/data/", backupTook);
  // Both the first commit and the growth test start from this backup's file, so there is nothing
  // to measure without it.
  if (!first) {
    std::printf("backup FAILED\n");
    return 1;
  }
  auto start = Clock::now();
  auto result = store.CommitBackup(first->FullPath(), "controllers/bench", facts);
  const double firstCommit = Seconds(start);
  std::printf("backup %.2f s; first commit %.3f s (%.1f %% of the backup)\n", backupTook, firstCommit,
              100 * firstCommit / backupTook);

  double againTook = 0;
  auto again = Backup(sim->Port(0), base + "/data/", againTook);
  start = Clock::now();
  // Same card, same controller: ChangedSinceLast tells what the store still sees as different.
  result = store.CommitBackup(again->FullPath(), "controllers/bench", facts);
  const double unchangedCommit = Seconds(start);
  std::printf("backup %.2f s; commit of the unchanged backup %.3f s (%.1f %%, %s)\n", againTook,
              unchangedCommit, 100 * unchangedCommit / againTook, result.ChangedSinceLast().c_str());

  // F0.BIN is rewritten at the same size with seed 999, so only its contents change for the third
  // backup.
  bench::WriteFile(base + "/card/D0/F0.BIN", fileSize, 999);
  auto changed = Backup(sim->Port(0), base + "/data/", againTook);
  start = Clock::now();
  result = store.CommitBackup(changed->FullPath(), "controllers/bench", facts);
  const double changedCommit = Seconds(start);
  std::printf("backup %.2f s; commit with one changed card file %.3f s (%.1f %%, changed: %s)\n", againTook,
              changedCommit, 100 * changedCommit / againTook, result.ChangedSinceLast().c_str());
  // The simulator is no longer needed: the growth test works on the extracted folder alone.
  sim.reset();

  // Growth: the backup's folder committed ten times, one card file and the manifest new each time.
  const std::string folder = base + "/growth/";
  corvane::TKeloProject entry(base + "/data/");
  entry.SetFileName(first->FullPath());
  // The first backup is extracted into a plain folder, which is then edited and committed ten
  // times.
  entry.ExtractTo(folder, nullptr);
  const corvane::HistoryStore growth = corvane::HistoryStore::OpenOrCreate(base + "/growth-history");
  growth.CommitBackup(folder, "controllers/growth", facts);
  // Growth is measured from these sizes taken after the first commit: (after − before) / 10 per
  // version.
  const uint64_t startLoose = FolderBytes(growth.Folder() + "objects");
  const uint64_t startPacked = PackedBytes(growth.Folder());
  double commitSeconds = 0;
  for (int version = 1; version <= 10; ++version) {
    // Each version writes D0's F<version>.BIN under SendRoot with fresh noise; version 3, for
    // example, writes F3.BIN with seed 1003.
    WriteNoise(folder + "SendRoot/D0/F" + std::to_string(version) + ".BIN", fileSize, 1000u + version);
    corvane::ManifestIdentity id;
    // Each manifest's time is 86400 s later than the previous one, so the manifest differs in
    // every version.
    id.utcSeconds = 1714824309 + version * 86400;
    id.programName = "BENCH";
    std::string error;
    corvane::WriteManifest(folder, id, error);
    start = Clock::now();
    growth.CommitBackup(folder, "controllers/growth", facts);
    // Only the commit itself is timed; writing the noise and the manifest is left out of the
    // average.
    commitSeconds += Seconds(start);
  }
  const double looseGrowth = double(FolderBytes(growth.Folder() + "objects") - startLoose) / 10;
  const double packedGrowth = double(PackedBytes(growth.Folder()) - startPacked) / 10;
  std::printf(
      "growth per version, one card file of %zu B changed (random bytes, incompressible): loose objects "
      "%.0f B (%.1f x the file), packed %.0f B (%.1f x); commit %.3f s each\n",
      fileSize, looseGrowth, looseGrowth / double(fileSize), packedGrowth, packedGrowth / double(fileSize),
      commitSeconds / 10);
  // The number of versions the store lists for the growth controller, next to the repository
  // folder.
  std::printf("history of %zu versions: %s\n", growth.Versions("controllers/growth").size(),
              growth.Folder().c_str());
  std::error_code ignored;
  fs::remove_all(base, ignored);
  return 0;
}
