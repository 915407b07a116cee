// Archives made to hurt: each is refused with its reason before anything reaches the controller,
// and none fills the disk or the memory on the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "BackupFixture.h"
#include "OperationBench.h"
#include "operations/ArchiveManifest.h"
#include "operations/LoadOperation.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Adds up the sizes of all regular files below `folder`, recursively. Every call uses the
// `error_code` overloads, so a missing folder gives 0 and an unreadable entry is skipped rather
// than thrown.
std::uintmax_t BytesBelow(const std::string& folder) {
  std::uintmax_t total = 0;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored))
    if (it->is_regular_file(ignored)) total += it->file_size(ignored);
  return total;
}

// Substring match over the prefix-stripped log texts, for messages whose tail varies;
// `OperationBench::Logged` needs the whole line.
bool LoggedContaining(const OperationBench& bench, const std::string& part) {
  for (const auto& text : bench.Texts())
    if (text.find(part) != std::string::npos) return true;
  return false;
}

constexpr std::uintmax_t kMiB = 1024 * 1024;

// Each case repacks the backup after one change and loads it onto a fresh bench. It must fail with
// its reason, leave the runner in `psFailed`, send no command, leave the controller running and
// keep the data folder under the case's bound.
TEST(HostileArchive, EachIsRefusedBeforeTheHaltWithItsReason) {
  Backed b = MakeBackup();
  ASSERT_TRUE(b.archive);
  // Repacks without the manifest, so the case's damage is not first caught as a manifest mismatch.
  const auto withoutManifest = [](const std::string& f) { fs::remove(f + kManifestName); };
  // One byte past the 16 MiB limit the expected messages name.
  const auto bigFile = [](const std::string& path) { WriteFile(path, std::string(16 * kMiB + 1, ' ')); };
  struct Case {
    const char* label;
    std::function<void(const std::string&)> change;
    std::string message;       // a part of the line that says why
    std::uintmax_t diskBound;  // what the data folder may hold afterwards
  };
  const std::vector<Case> cases = {
      {"a bomb beyond the free space",
       [&](const std::string& f) {
         withoutManifest(f);
         // 64 MiB of zeros. The expected 64.2 MiB counts every entry, this file and the backup's
         // own. With 48 MiB free and 16 MiB kept free, only 32 MiB is usable, so nothing may be
         // extracted and the bound is 1 MiB.
         WriteFile(f + "SendRoot/BOMB.BIN", std::string(64 * kMiB, '\0'));
       },
       "Not enough free space to extract the archive: its entries need 64.2 MiB and 16 MiB are kept free, "
       "but ",
       kMiB},
      {"a manifest beyond 16 MiB", [&](const std::string& f) { bigFile(f + kManifestName); },
       std::string(kManifestUnusable) +
           "MANIFEST.JSON is larger than 16 MiB, more than such a file ever holds: refused",
       17 * kMiB},
      {"a manifest nested 30000 deep",
       [](const std::string& f) {
         // Valid JSON only 60000 bytes long but 30000 levels deep, far past the 64-level limit, so
         // size alone cannot catch it.
         WriteFile(f + kManifestName, std::string(30000, '[') + std::string(30000, ']'));
       },
       std::string(kManifestUnusable) + "MANIFEST.JSON is nested deeper than 64 levels: refused", kMiB},
      {"a FILELIST.TXT beyond 16 MiB",
       [&](const std::string& f) {
         withoutManifest(f);
         bigFile(f + "FILELIST.TXT");
       },
       "FILELIST.TXT is larger than 16 MiB, more than such a file ever holds: refused", 17 * kMiB},
      {"a UTC bias file beyond 16 MiB",
       [&](const std::string& f) {
         withoutManifest(f);
         // Inflates every `.UTC` file at the top of the folder. The message is matched from ".UTC"
         // on, so the file's own name need not be known.
         for (const auto& e : fs::directory_iterator(f))
           if (e.path().extension() == ".UTC") bigFile(e.path().string());
       },
       ".UTC is larger than 16 MiB, more than such a file ever holds: refused", 17 * kMiB},
      {"names that only letter case tells apart",
       [](const std::string& f) { WriteFile(f + "SendRoot/a.txt", "the other a"); },
       "Archive entries differ only in letter case, which the controller's file names do not tell apart: ",
       kMiB},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A folder per case, numbered by `n`, so repacked archives never overwrite each other.
    const auto hostile =
        Repacked(*b.archive, b.bench->scratch / ("hostile" + std::to_string(n++) + "/"), c.change);
    // A new bench per case, so its log, its controller's commands and its data folder start empty.
    OperationBench target("series-k.json");
    // Every archive meets a disk with 48 MiB free: the bomb does not fit, the others do.
    target.ctx.freeSpace = [](const std::string&) { return std::optional<std::uint64_t>(48 * kMiB); };
    EXPECT_FALSE(LoadOperation(target.ctx, hostile.get(), &target.device, Access{}));
    EXPECT_TRUE(LoggedContaining(target, c.message)) << target.Dump();
    EXPECT_EQ(target.runner.State(), psFailed);
    EXPECT_TRUE(target.plc().Commands().empty()) << "no halt reached the controller";
    EXPECT_TRUE(target.plc().Running());
    // The bound of 17 MiB in the size cases leaves room for the one oversized file to have been
    // written, and no more.
    EXPECT_LE(BytesBelow(target.ctx.dataFolder), c.diskBound);
  }
}

// A project opened from an extracted folder, not from the archive, whose card folder holds
// CONFIG.INI and config.ini.
TEST(HostileArchive, CardFilesOfAProjectFolderThatOnlyLetterCaseTellsApart) {
  Backed b = MakeBackup();
  ASSERT_TRUE(b.archive);
  const std::string folder = b.bench->scratch / "folder/";
  ASSERT_TRUE(b.archive->ExtractTo(folder, nullptr));
  fs::remove(folder + kManifestName);
  WriteFile(folder + "SendRoot/CONFIG.INI", "one");
  WriteFile(folder + "SendRoot/config.ini", "two");
  TKeloProject program(b.archive->DataFolder());
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension().string().rfind(".70", 0) == 0) program.SetFileName(e.path().string());
  ASSERT_EQ(program.Kind(), TProjectKind::pkProgram);

  OperationBench target("series-k.json");
  EXPECT_FALSE(LoadOperation(target.ctx, &program, &target.device, Access{}));
  EXPECT_TRUE(
      target.Logged("The project's card files differ only in letter case, which the controller's file "
                    "names do not tell apart: //CONFIG.INI and //config.ini"))
      << target.Dump();
  EXPECT_TRUE(target.plc().Commands().empty()) << "no halt reached the controller";
}

// Only card files reach the controller's case-blind names; a note beside the program may have a
// namesake in other letters.
TEST(HostileArchive, NamesOutsideTheCardMayDifferInLetterCaseAlone) {
  // Notes.txt and NOTES.TXT lie at the archive's top, outside SendRoot. The load must still
  // succeed and reach the program step.
  Backed b = MakeBackup();
  ASSERT_TRUE(b.archive);
  const auto notes = Repacked(*b.archive, b.bench->scratch / "notes/", [](const std::string& f) {
    fs::remove(f + kManifestName);
    WriteFile(f + "Notes.txt", "mine");
    WriteFile(f + "NOTES.TXT", "theirs");
  });
  OperationBench target("series-k.json");
  EXPECT_TRUE(LoadOperation(target.ctx, notes.get(), &target.device, Access{})) << target.Dump();
  EXPECT_TRUE(target.Logged("PLC PROGRAM:")) << target.Dump();
}

}  // namespace
}  // namespace corvane::test
