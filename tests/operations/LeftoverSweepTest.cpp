// A job's scratch folder and the sweep of what gone jobs left: nothing of a job whose process runs
// is ever taken; everything a gone job left is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "operations/JobScratch.h"
#include "operations/LeftoverSweep.h"
#include "projects/KeloError.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void Age(const std::string& path, int seconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The ID of a process that has ended.
pid_t GonePid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// A process that makes its job's scratch folder (claiming `claim`) and lives until killed.
class OtherJob {
 public:
  OtherJob(const std::string& data, const std::string& claim) {
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      JobScratch scratch(data, nullptr);
      fs::create_directories(claim);
      scratch.Claim(claim);
      if (write(ready[1], "r", 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char c = 0;
    if (read(ready[0], &c, 1) != 1) ADD_FAILURE() << "the other job did not start";
    close(ready[0]);
  }
  ~OtherJob() { Kill(); }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

std::vector<std::string> JobFolders(const std::string& data) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(data + kScratchSubfolder, ec))
    names.push_back(e.path().filename());
  return names;
}

TEST(LeftoverSweep, NameRules) {
  EXPECT_EQ(PartFileOwner(".A.TXT.part-1234-0"), pid_t{1234});
  EXPECT_EQ(PartFileOwner(".B.ZIP.part-77-3.Ab12Cd"), pid_t{77}) << "libzip's beside ours";
  for (const char* other : {"A.TXT.part-1234-0", ".A.TXT.part--0", ".A.TXT.part-12x-0", ".A.TXT.part-12",
                            ".part-12-0", "MAIN.70K"})
    EXPECT_FALSE(PartFileOwner(other)) << other;

  for (const char* temporary : {"P_20240101_120000.ZIP.a1B2c3", "x.zip.AAAAAA", "y.PIZ.123456.abcdef"})
    EXPECT_TRUE(IsArchiveTemporary(temporary)) << temporary;
  for (const char* other : {"P.ZIP", "P.ZIP.abc", "P.ZIP.abc-12", "P.TXT.a1b2c3", ".ZIP.a1b2c3"})
    EXPECT_FALSE(IsArchiveTemporary(other)) << other;

  for (const char* claim : {"Backup/P_20240101_120000", "Backup/A/B"})
    EXPECT_TRUE(IsRemovableClaim(claim)) << claim;
  for (const char* other :
       {"", "Backup", "Backup/", "ToLoad/A", "/etc", "Backup/../ToLoad", "Backup/./A", "Backup//A"})
    EXPECT_FALSE(IsRemovableClaim(other)) << other;
}

TEST(LeftoverSweep, TakesWhatGoneJobsLeftAndNothingOfARunningJob) {
  ScratchFolder folder;
  const std::string data = folder / "data/";
  OtherJob running(data, data + "Backup/OTHER_1/");
  Write(data + "Backup/OTHER_1/SendRoot/A.TXT", "being downloaded");
  const JobScratch mine(data, nullptr);

  const pid_t gone = GonePid();
  const std::string dead = data + kScratchSubfolder + "job.dead01/";
  Write(dead + kJobLockFile, std::to_string(gone) + "\n");
  Write(dead + kJobClaimsFile, "Backup/DEAD_1\n../../outside\nBackup/../ToLoad\n");
  Write(dead + "Temp/P.70K", "extracted");
  Write(data + "Backup/DEAD_1/SendRoot/B.TXT", "half");
  Write(folder / "outside/keep.txt", "never touched");
  Write(data + "ToLoad/keep.zip", "never touched");
  // Unlocked, but its process (the system's first) runs: kept.
  Write(data + kScratchSubfolder + "job.init01/" + kJobLockFile, "1\n");
  // Without a lock: a job that is just starting, unless it is old.
  Write(data + kScratchSubfolder + "job.young1/Temp/x", "x");
  Write(data + kScratchSubfolder + "job.oldie1/Temp/x", "x");
  Age(data + kScratchSubfolder + "job.oldie1", 2 * kOwnerlessLeftoverSeconds);

  const std::string backup = data + "Backup/";
  const std::vector<std::pair<std::string, bool>> files = {
      {".P.ZIP.part-" + std::to_string(gone) + "-0", false},
      {".P.ZIP.part-" + std::to_string(gone) + "-0.x1Y2z3", false},
      {"KEPT_1/SendRoot/.C.TXT.part-" + std::to_string(gone) + "-4", false},
      {".Q.ZIP.part-" + std::to_string(getpid()) + "-0", true},
      {"OLD.ZIP.a1b2c3", false},
      {"NEW.ZIP.d4e5f6", true},
      {"REAL.ZIP", true},
      {"KEPT_1/SendRoot/C.TXT", true},
  };
  for (const auto& [name, kept] : files) Write(backup + name, name);
  Age(backup + "OLD.ZIP.a1b2c3", 2 * kOwnerlessLeftoverSeconds);
  Age(backup + "REAL.ZIP", 2 * kOwnerlessLeftoverSeconds);

  std::vector<std::string> lines;
  SweepLeftovers(data, [&](const std::string& line) { lines.push_back(line); });

  for (const auto& [name, kept] : files) EXPECT_EQ(fs::exists(backup + name), kept) << name;
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_FALSE(fs::exists(data + "Backup/DEAD_1"));
  EXPECT_TRUE(fs::exists(folder / "outside/keep.txt"));
  EXPECT_TRUE(fs::exists(data + "ToLoad/keep.zip"));
  EXPECT_TRUE(fs::exists(data + "Backup/OTHER_1/SendRoot/A.TXT")) << "claimed by a running job";
  EXPECT_TRUE(fs::exists(mine.Path()));
  const auto left = JobFolders(data);
  EXPECT_EQ(left.size(), 4u) << "the other job's, mine, init's and the young one";
  EXPECT_TRUE(fs::exists(data + kScratchSubfolder + "job.init01"));
  EXPECT_TRUE(fs::exists(data + kScratchSubfolder + "job.young1"));
  EXPECT_FALSE(fs::exists(data + kScratchSubfolder + "job.oldie1"));
  EXPECT_FALSE(lines.empty());
  for (const auto& line : lines)
    EXPECT_EQ(line.rfind("LEFTOVER OF A JOB THAT ENDED REMOVED: \"", 0), 0u) << line;

  // Killed, the other job is gone: its folder and its claim go with the next sweep.
  running.Kill();
  SweepLeftovers(data, nullptr);
  EXPECT_FALSE(fs::exists(data + "Backup/OTHER_1"));
  EXPECT_EQ(JobFolders(data).size(), 3u);
  EXPECT_TRUE(fs::exists(mine.Path()));
}

TEST(JobScratch, EndingRemovesItsFolderAndUnfinishedWorkButNotReleasedWork) {
  ScratchFolder folder;
  const std::string data = folder / "data/";
  std::string path;
  {
    JobScratch scratch(data, nullptr);
    path = scratch.Path();
    EXPECT_EQ(path.rfind(data + kScratchSubfolder + kJobFolderPrefix, 0), 0u) << path;
    EXPECT_EQ(scratch.Temp(), path + "Temp/");
    std::ifstream lock(path + kJobLockFile);
    pid_t owner = 0;
    lock >> owner;
    EXPECT_EQ(owner, getpid());
    Write(scratch.Temp() + "P.70K", "x");
    Write(data + "Backup/A_1/P.70K", "unfinished");
    Write(data + "Backup/B_1/P.70K", "finished");
    scratch.Claim(data + "Backup/A_1/");
    scratch.Claim(data + "Backup/B_1/");
    scratch.Release(data + "Backup/B_1/");
    EXPECT_THROW(scratch.Claim(data + "ToLoad/X/"), KeloError);
    EXPECT_THROW(scratch.Claim(folder / "elsewhere/"), KeloError);
    std::ifstream claims(path + kJobClaimsFile);
    std::string text((std::istreambuf_iterator<char>(claims)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "Backup/A_1\n");
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(data + kScratchSubfolder)) << "an empty parent goes too";
  EXPECT_FALSE(fs::exists(data + "Backup/A_1"));
  EXPECT_TRUE(fs::exists(data + "Backup/B_1/P.70K"));
}

}  // namespace
}  // namespace corvane::test
