// The Backup command: where the finished archive goes, and what the project list gets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "OperationBench.h"
#include "operations/LoadCommand.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Collects the full path of each project handed to the add-project callback, showing what the
// project list would receive.
struct Listed {
  std::vector<std::string> paths;
  AddProjectFunction Function() {
    // The lambda captures this, so the Listed must outlive every call of the returned function.
    return [this](std::unique_ptr<TKeloProject> entry) { paths.push_back(entry->FullPath()); };
  }
};

TEST(BackupCommandTest, CanceledSaveKeepsTheArchiveInBackupAndListsIt) {
  OperationBench bench("series-k.json");
  Listed listed;
  ToolbarTarget target{&bench.device, nullptr, nullptr};
  // No save path is queued for this bench, so the archive stays in Backup/ and is still listed.
  ASSERT_TRUE(BackupToolButtonClick(bench.ctx, target, listed.Function())) << bench.Dump();
  ASSERT_EQ(listed.paths.size(), 1u);
  // A slash is appended to the parent path because dataFolder + "Backup/" ends in one.
  EXPECT_EQ(fs::path(listed.paths[0]).parent_path().string() + "/", bench.ctx.dataFolder + "Backup/");
  EXPECT_TRUE(fs::exists(listed.paths[0]));
}

TEST(BackupCommandTest, AFailedMoveAsksAgainAndTheMovedArchiveIsListed) {
  OperationBench bench("series-k.json");
  const std::string chosen = bench.scratch / "elsewhere/saved.zip";
  fs::create_directories(bench.scratch / "elsewhere");
  // The first path's folder does not exist, so the move fails and the question is shown. The
  // second path is then taken.
  bench.prompts.savePaths = {bench.scratch / "missing-folder/x.zip", chosen};
  Listed listed;
  ToolbarTarget target{&bench.device, nullptr, nullptr};
  ASSERT_TRUE(BackupToolButtonClick(bench.ctx, target, listed.Function()));
  ASSERT_EQ(bench.prompts.asked.size(), 1u);
  EXPECT_EQ(bench.prompts.asked[0].text, kUnableToSaveBackup);
  EXPECT_EQ(listed.paths, std::vector<std::string>{chosen});
  EXPECT_TRUE(fs::exists(chosen));
  for (const auto& e : fs::directory_iterator(bench.ctx.dataFolder + "Backup"))
    EXPECT_NE(e.path().extension(), ".ZIP") << "the archive moved";
}

TEST(BackupCommandTest, MovesAcrossFileSystems) {
  struct stat tmp {
  }, shm{};
  ScratchFolder scratch;
  // The test is skipped when /dev/shm is missing or on the same device as the scratch folder,
  // since the move would then not cross file systems.
  if (::stat(scratch.Path().c_str(), &tmp) != 0 || ::stat("/dev/shm", &shm) != 0 || tmp.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  WriteFile(scratch / "a.zip", std::string(100000, 'z'));
  // The process id in the name keeps test processes running in parallel from sharing one target.
  const std::string target = "/dev/shm/corvane-move-" + std::to_string(::getpid()) + ".zip";
  ASSERT_TRUE(MoveFileAnywhere(scratch / "a.zip", target));
  EXPECT_FALSE(fs::exists(scratch / "a.zip"));
  EXPECT_EQ(fs::file_size(target), 100000u);
  fs::remove(target);
  // Moving a source that does not exist returns false.
  EXPECT_FALSE(MoveFileAnywhere(scratch / "gone.zip", target));
}

TEST(BackupCommandTest, NoSelectionDisablesTheButton) {
  OperationBench bench("series-k.json");
  std::vector<ToolbarButton> disabled;
  // A null device stands for no selection. The third member records the buttons that get disabled.
  ToolbarTarget target{nullptr, nullptr, [&](ToolbarButton b) { disabled.push_back(b); }};
  EXPECT_FALSE(BackupToolButtonClick(bench.ctx, target, nullptr));
  EXPECT_EQ(disabled, std::vector<ToolbarButton>{ToolbarButton::Backup});
  EXPECT_TRUE(bench.Lines().empty());
}

}  // namespace
}  // namespace corvane::test
