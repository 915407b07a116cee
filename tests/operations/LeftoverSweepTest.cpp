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
#include "base/KeloError.h"
#include "operations/JobScratch.h"
#include "operations/LeftoverSweep.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first. The temporary stream writes and closes at the end of the
// statement.
void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Sets only the modification time, to `seconds` ago. `UTIME_OMIT` keeps the access time, and
// `AT_SYMLINK_NOFOLLOW` dates a link itself, not its target. A failure is ignored.
void Age(const std::string& path, int seconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The ID of a process that has ended.
pid_t GonePid() {
  // The child exits at once and is reaped, so the returned ID names no running process.
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// A process that makes its job's scratch folder (claiming `claim`) and lives until killed.
class OtherJob {
 public:
  // The pipe makes the constructor block until the child has claimed `claim`, so no sweep can run
  // before the claim is written. If the child dies first, `read` fails and the test is marked
  // failed but goes on.
  OtherJob(const std::string& data, const std::string& claim) {
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      JobScratch scratch(data, nullptr);
      fs::create_directories(claim);
      scratch.Claim(claim);
      // The child leaves with `_exit`, so it runs none of the parent's exit handlers or
      // destructors.
      if (write(ready[1], "r", 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char c = 0;
    if (read(ready[0], &c, 1) != 1) ADD_FAILURE() << "the other job did not start";
    close(ready[0]);
  }
  ~OtherJob() { Kill(); }
  // `SIGKILL` ends the child without running the `JobScratch` destructor, so its folder and claim
  // stay behind as a gone job's. Setting `pid_` to -1 makes a second call, and the destructor
  // after it, do nothing.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Names of the job folders under the scratch subfolder. A missing subfolder gives an empty list
// through `ec`.
std::vector<std::string> JobFolders(const std::string& data) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(data + kScratchSubfolder, ec))
    names.push_back(e.path().filename());
  return names;
}

TEST(LeftoverSweep, ClaimRules) {
  // A removable claim is a relative path under Backup with at least one more component.
  for (const char* claim : {"Backup/P_20240101_120000", "Backup/A/B"})
    EXPECT_TRUE(IsRemovableClaim(claim)) << claim;
  for (const char* other :
       {"", "Backup", "Backup/", "ToLoad/A", "/etc", "Backup/../ToLoad", "Backup/./A", "Backup//A"})
    EXPECT_FALSE(IsRemovableClaim(other)) << other;
  // The length 17 keeps the embedded NUL and what follows it. A path cut at the NUL would look
  // like a valid "Backup/A".
  EXPECT_FALSE(IsRemovableClaim(std::string("Backup/A\0/../../x", 17)));

  // Any name, a line feed in it too, is one line and reads back as itself.
  using Kind = ScratchClaim::Kind;
  // Each claim must yield a line with no line feed, carriage return or slash, and parse back
  // unchanged, whatever bytes its path holds.
  for (const ScratchClaim& claim : {ScratchClaim{Kind::Folder, "Backup/KEEP\nZZ_20240101_120000"},
                                    ScratchClaim{Kind::File, "Backup/..part-3999999-1.ZIP.part-12-0"},
                                    ScratchClaim{Kind::Folder, "Backup/\xE4 \"%"}}) {
    const std::string line = ClaimLine(claim);
    EXPECT_EQ(line.find_first_of("\n\r/"), std::string::npos) << line;
    EXPECT_EQ(ParseClaimLine(line), claim) << line;
  }
  // The line is the kind word, a space, then two lowercase hex digits per byte of the path: 8
  // bytes give 16 digits.
  EXPECT_EQ(ClaimLine({Kind::File, "Backup/A"}), "file 4261636b75702f41");
  // Lines of any other form, or of a path the sweep may not take, claim nothing.
  for (const std::string& other : std::vector<std::string>{
           "Backup/A", "folder Backup/A", "folder 4261636b75702f4", "folder 4261636B75702F41", "folder 42zz",
           "dir 4261636b75702f41", ClaimLine({Kind::Folder, "ToLoad/A"}),
           ClaimLine({Kind::File, "Backup/../x"}), "folder "})
    EXPECT_FALSE(ParseClaimLine(other)) << other;
}

TEST(LeftoverSweep, TakesWhatGoneJobsLeftAndNothingOfARunningJob) {
  ScratchFolder folder;
  const std::string data = folder / "data/";
  // A live job that holds a claim on OTHER_1. Its file must survive the first sweep.
  OtherJob running(data, data + "Backup/OTHER_1/");
  Write(data + "Backup/OTHER_1/SendRoot/A.TXT", "being downloaded");
  // This process's own job folder, which the sweep must never take.
  const JobScratch mine(data, nullptr);

  const pid_t gone = GonePid();
  const std::string dead = data + kScratchSubfolder + "job.dead01/";
  // The lock names the gone process, which marks job.dead01 as left by a job that ended.
  Write(dead + kJobLockFile, std::to_string(gone) + "\n");
  using Kind = ScratchClaim::Kind;
  const std::string part = ".P.ZIP.part-" + std::to_string(gone) + "-0";
  // Of these claims, only DEAD_1 and the part file may go. LINKED is a symlink and FOLDER.ZIP is a
  // folder claimed as a file, so both stay. The old plain-path line and the escaping paths claim
  // nothing.
  Write(dead + kJobClaimsFile,
        ClaimLine({Kind::Folder, "Backup/DEAD_1"}) + "\n" + ClaimLine({Kind::File, "Backup/" + part}) + "\n" +
            ClaimLine({Kind::Folder, "Backup/LINKED"}) + "\n" + ClaimLine({Kind::File, "Backup/FOLDER.ZIP"}) +
            "\n" + "Backup/OLDFORM_1\n../../outside\nBackup/../ToLoad\n");
  Write(data + "Backup/OLDFORM_1/A.TXT", "claimed in no form of ours");
  Write(folder / "outside/linked/keep.txt", "never touched");
  fs::create_directory_symlink(folder / "outside/linked", data + "Backup/LINKED");
  Write(data + "Backup/FOLDER.ZIP/A.TXT", "a folder where a file was claimed");
  Write(dead + "Temp/P.70K", "extracted");
  Write(data + "Backup/DEAD_1/SendRoot/B.TXT", "half");
  Write(folder / "outside/keep.txt", "never touched");
  Write(data + "ToLoad/keep.zip", "never touched");
  // Unlocked, but its process (the system's first) runs: kept.
  Write(data + kScratchSubfolder + "job.init01/" + kJobLockFile, "1\n");
  // Without a lock: a job that is just starting, unless it is old.
  Write(data + kScratchSubfolder + "job.young1/Temp/x", "x");
  // Aged to twice `kOwnerlessLeftoverSeconds`, a lockless folder counts as left behind; job.young1
  // keeps its fresh time and stays.
  Write(data + kScratchSubfolder + "job.oldie1/Temp/x", "x");
  Age(data + kScratchSubfolder + "job.oldie1", 2 * kOwnerlessLeftoverSeconds);

  const std::string backup = data + "Backup/";
  // Claimed: the unfinished archive and libzip's temporaries beside it. Everything else stays,
  // however much it looks like ours or libzip's.
  const std::vector<std::pair<std::string, bool>> files = {
      {part, false},
      {part + ".x1Y2z3", false},
      {part + ".x1Y2z", true},
      {part + ".bak", true},
      {".R.ZIP.part-" + std::to_string(gone) + "-1", true},
      {"KEPT_1/SendRoot/.C.TXT.part-" + std::to_string(gone) + "-4", true},
      {".Q.ZIP.part-" + std::to_string(getpid()) + "-0", true},
      {"OLD.ZIP.a1b2c3", true},
      {"MYCOPY.ZIP.backup", true},
      {"REAL.ZIP", true},
      {"KEPT_1/SendRoot/C.TXT", true},
  };
  for (const auto& [name, kept] : files) Write(backup + name, name);
  // All are aged past the threshold, so age cannot protect them and only the claim decides.
  for (const auto& [name, kept] : files) Age(backup + name, 2 * kOwnerlessLeftoverSeconds);

  std::vector<std::string> lines;
  SweepLeftovers(data, [&](const std::string& line) { lines.push_back(line); });

  for (const auto& [name, kept] : files) EXPECT_EQ(fs::exists(backup + name), kept) << name;
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_FALSE(fs::exists(data + "Backup/DEAD_1"));
  EXPECT_TRUE(fs::exists(folder / "outside/keep.txt"));
  EXPECT_TRUE(fs::exists(data + "ToLoad/keep.zip"));
  EXPECT_TRUE(fs::exists(data + "Backup/OLDFORM_1/A.TXT"));
  EXPECT_TRUE(fs::is_symlink(data + "Backup/LINKED"));
  EXPECT_TRUE(fs::exists(folder / "outside/linked/keep.txt"));
  EXPECT_TRUE(fs::exists(data + "Backup/FOLDER.ZIP/A.TXT"));
  EXPECT_TRUE(fs::exists(data + "Backup/OTHER_1/SendRoot/A.TXT")) << "claimed by a running job";
  EXPECT_TRUE(fs::exists(mine.Path()));
  const auto left = JobFolders(data);
  // The dead job's folder and job.oldie1 are gone.
  EXPECT_EQ(left.size(), 4u) << "the other job's, mine, init's and the young one";
  EXPECT_TRUE(fs::exists(data + kScratchSubfolder + "job.init01"));
  EXPECT_TRUE(fs::exists(data + kScratchSubfolder + "job.young1"));
  EXPECT_FALSE(fs::exists(data + kScratchSubfolder + "job.oldie1"));
  EXPECT_FALSE(lines.empty());
  // Every report line starts with this prefix and a quote; `rfind(…, 0) == 0` is a prefix test.
  for (const auto& line : lines)
    EXPECT_EQ(line.rfind("LEFTOVER OF A JOB THAT ENDED REMOVED: \"", 0), 0u) << line;

  // Killed, the other job is gone: its folder and its claim go with the next sweep.
  running.Kill();
  // A null callback is accepted when no report is wanted.
  SweepLeftovers(data, nullptr);
  EXPECT_FALSE(fs::exists(data + "Backup/OTHER_1"));
  // Mine, init's and the young one remain.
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
    // The job folder is named with `kJobFolderPrefix` inside the scratch subfolder of the data
    // folder.
    EXPECT_EQ(path.rfind(data + kScratchSubfolder + kJobFolderPrefix, 0), 0u) << path;
    EXPECT_EQ(scratch.Temp(), path + "Temp/");
    // The lock file holds the owner's process ID as text, read back with `>>`.
    std::ifstream lock(path + kJobLockFile);
    pid_t owner = 0;
    lock >> owner;
    EXPECT_EQ(owner, getpid());
    Write(scratch.Temp() + "P.70K", "x");
    Write(data + "Backup/A_1/P.70K", "unfinished");
    Write(data + "Backup/B_1/P.70K", "finished");
    scratch.ClaimFile(data + "Backup/.A.ZIP.part-1-0");
    Write(data + "Backup/.A.ZIP.part-1-0.Ab12Cd", "libzip's");
    scratch.Claim(data + "Backup/A_1/");
    scratch.Claim(data + "Backup/B_1/");
    // Release drops B_1's claim, so its finished work survives the end of the scope.
    scratch.Release(data + "Backup/B_1/");
    // Claims outside Backup throw `KeloError` and are not written, as the claims text below shows.
    EXPECT_THROW(scratch.Claim(data + "ToLoad/X/"), KeloError);
    EXPECT_THROW(scratch.Claim(folder / "elsewhere/"), KeloError);
    std::ifstream claims(path + kJobClaimsFile);
    std::string text((std::istreambuf_iterator<char>(claims)), std::istreambuf_iterator<char>());
    // Lines follow claim order, and the released B_1 leaves no line.
    EXPECT_EQ(text, ClaimLine({ScratchClaim::Kind::File, "Backup/.A.ZIP.part-1-0"}) + "\n" +
                        ClaimLine({ScratchClaim::Kind::Folder, "Backup/A_1"}) + "\n");
  }
  EXPECT_FALSE(fs::exists(data + "Backup/.A.ZIP.part-1-0.Ab12Cd"));
  EXPECT_FALSE(fs::exists(path));
  // The scratch subfolder itself is removed once its last job folder is gone.
  EXPECT_FALSE(fs::exists(data + kScratchSubfolder)) << "an empty parent goes too";
  EXPECT_FALSE(fs::exists(data + "Backup/A_1"));
  EXPECT_TRUE(fs::exists(data + "Backup/B_1/P.70K"));
}

}  // namespace
}  // namespace corvane::test
