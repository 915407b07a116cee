// The history store: versions committed from backups, listed, compared, exported; unchanged
// backups; many writers at once.
#include <fcntl.h>
#include <git2.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "HistoryFixture.h"
#include "base/KeloError.h"
#include "history/BranchName.h"
#include "history/HistoryStore.h"
#include "history/VersionDiff.h"
#include "history/WriterLock.h"

namespace corvane::test {
namespace {

// Branch name used by most tests, with the space written percent-encoded. FindBranch("Press 1") is
// expected to lead to it, and the tool lists it beside the plain controller name.
const std::string kBranch = "controllers/Press%201";

// Minimal facts for a commit: a controller name and an address. Every other field keeps the
// default BackupFacts gives it, so the data-version policy and the time are whatever those
// defaults are.
BackupFacts Facts() {
  BackupFacts facts;
  facts.controllerName = "Press 1";
  facts.address = "127.0.0.1:61682";
  return facts;
}

// Linear search over the report's parts by name. It returns a pointer into report.parts, so the
// pointer is valid only while the report lives, and it returns nullptr when no part has that name;
// callers check this with ASSERT_NE before use.
const ComparedPart* FindPart(const ComparisonReport& report, const std::string& name) {
  for (const auto& part : report.parts)
    if (part.name == name) return &part;
  return nullptr;
}

// Every object of the repository read back whole; git fsck too where git is installed.
void ExpectSoundRepository(const std::string& folder) {
  // Each init is paired with the shutdown at the end. libgit2 counts these calls, so the library
  // stays usable by anything else in the process that initialised it too.
  git_libgit2_init();
  git_repository* repo = nullptr;
  // ASSERT_* inside a void helper returns only from the helper: the calling test is marked failed
  // but goes on running.
  ASSERT_EQ(git_repository_open_bare(&repo, folder.c_str()), 0);
  git_odb* odb = nullptr;
  ASSERT_EQ(git_repository_odb(&odb, repo), 0);
  // Payload passed through the C callback. It holds the database to read from and the counters,
  // because only a captureless lambda converts to the C function pointer git_odb_foreach wants.
  struct Walk {
    git_odb* odb;
    int objects = 0, unreadable = 0;
  } walk{odb};
  // The callback is called once per object id in the database. Returning 0 continues the walk; a
  // nonzero return would stop it and make git_odb_foreach fail this assertion.
  ASSERT_EQ(git_odb_foreach(
                odb,
                [](const git_oid* id, void* payload) {
                  auto* w = static_cast<Walk*>(payload);
                  git_odb_object* object = nullptr;
                  ++w->objects;
                  // Reading an object inflates and checks it, so a truncated or corrupt object
                  // shows up as a failed read. On failure, object keeps its null initial value.
                  if (git_odb_read(&object, w->odb, id) != 0) ++w->unreadable;
                  git_odb_object_free(object);
                  return 0;
                },
                &walk),
            0);
  // At least one object must exist, so an empty or wrong folder cannot pass just because there is
  // nothing to read.
  EXPECT_GT(walk.objects, 0);
  EXPECT_EQ(walk.unreadable, 0);
  git_odb_free(odb);
  git_repository_free(repo);
  git_libgit2_shutdown();
  // git fsck runs only where a git binary answers --version; without git, the check rests on the
  // libgit2 reads alone. Only the exit status decides, and --no-dangling keeps it from listing
  // objects nothing refers to.
  if (std::system("git --version >/dev/null 2>&1") == 0) {
    const std::string command = "git --git-dir='" + folder + "' fsck --strict --no-dangling >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "git fsck of " << folder;
  }
}

// What git finds that no branch refers to ("unreachable tree <id>" lines); empty without git.
std::string UnreachableObjects(const std::string& folder) {
  // Without git, the result is empty, the same text a repository with nothing unreachable gives.
  if (std::system("git --version >/dev/null 2>&1") != 0) return {};
  // --no-reflogs makes objects that only reflog entries remember count as unreachable too. stderr
  // is dropped, so only the listing on stdout is collected.
  const std::string command = "git --git-dir='" + folder + "' fsck --unreachable --no-reflogs 2>/dev/null";
  std::string out;
  // If popen fails, the result stays empty. fgets takes at most 255 characters per call, so a
  // longer line arrives in pieces that are appended in order.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

TEST(HistoryStore, TwoBackupsWithAChangedCardFileMakeTwoVersionsAndAnUnchangedThirdNone) {
  // Each test works in its own scratch folder. OpenOrCreate makes the History folder, which does
  // not exist yet here.
  ScratchFolder scratch{"corvane-history"};
  const HistoryStore store = HistoryStore::OpenOrCreate(scratch / "data/History");
  BackupContent content;
  WriteBackupArchive(scratch / "one.ZIP", scratch / "b1/", content);
  // The first commit on a branch reports first, and its change summary is just "first".
  const CommitResult first = store.CommitBackup(scratch / "one.ZIP", kBranch, Facts());
  EXPECT_TRUE(first.committed);
  EXPECT_TRUE(first.first);
  EXPECT_EQ(first.ChangedSinceLast(), "first");

  // Only the middle line of three changes, and the card file gets a new time along with its text.
  content.card["LOG/A.TXT"] = {"line 1\nline 2 changed\nline 3\n", 1651500000};
  // The backup is a day later, so its manifest differs from the first.
  content.madeUtc += 86400;
  WriteBackupArchive(scratch / "two.ZIP", scratch / "b2/", content);
  const CommitResult second = store.CommitBackup(scratch / "two.ZIP", kBranch, Facts());
  EXPECT_TRUE(second.committed);
  EXPECT_FALSE(second.first);
  // A card file is named with a leading "//" followed by its path below the card root.
  EXPECT_EQ(second.changedParts, std::vector<std::string>{"//LOG/A.TXT"});
  EXPECT_EQ(second.ChangedSinceLast(), "//LOG/A.TXT");

  // Another day, another user: a new manifest, the same content.
  content.madeUtc += 86400;
  content.user = "night-shift";
  WriteBackupArchive(scratch / "three.ZIP", scratch / "b3/", content);
  const CommitResult third = store.CommitBackup(scratch / "three.ZIP", kBranch, Facts());
  // Only manifest facts (time, user) changed, so nothing is committed. The result points back at
  // the last version's commit, and the summary gives that version's time.
  EXPECT_FALSE(third.committed);
  EXPECT_EQ(third.commitId, second.commitId);
  EXPECT_EQ(third.ChangedSinceLast(), "unchanged since 2024-05-05T12:05:09Z");

  // Versions come newest first: index 0 is the second commit and index 1 the first.
  const auto versions = store.Versions(kBranch);
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[0].commitId, second.commitId);
  EXPECT_EQ(versions[0].changedParts, std::vector<std::string>{"//LOG/A.TXT"});
  EXPECT_TRUE(versions[1].first);
  // Program name, version and author are not set in Facts(), so they come from the backup content
  // itself.
  EXPECT_EQ(versions[0].programName, "MYPLANT");
  EXPECT_EQ(versions[0].programVersion, "1.2");
  EXPECT_EQ(versions[0].controller, "Press 1");
  EXPECT_EQ(versions[0].author, "service@plant-pc");
  // The version's time is the second backup's manifest time. content.madeUtc has moved on one more
  // day since then, hence the subtraction of 86400.
  EXPECT_EQ(versions[0].time, content.madeUtc - 86400);
  uint64_t size = 0;
  std::string digest;
  // archiveSha256 must equal the digest of the archive file as it lies on disk, and archiveName
  // its bare file name.
  ASSERT_TRUE(FileDigest(scratch / "two.ZIP", size, digest));
  EXPECT_EQ(versions[0].archiveSha256, digest);
  EXPECT_EQ(versions[0].archiveName, "two.ZIP");
  EXPECT_EQ(store.Branches(), std::vector<std::string>{kBranch});
  // Each version leaves only what it refers to, and a backup that changed nothing leaves nothing.
  EXPECT_EQ(UnreachableObjects(scratch / "data/History"), "");

  // The comparison report of /COMPARE, and the text file as a unified diff.
  const VersionComparison diff = CompareVersions(store, first.commitId, second.commitId, CompareOptions{});
  // Exactly one part differs: the text file changed in the second backup.
  EXPECT_TRUE(diff.report.Differs());
  EXPECT_EQ(diff.report.DifferingParts(), 1u);
  const ComparedPart* card = FindPart(diff.report, "//LOG/A.TXT");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->status, PartStatus::Differs);
  // The project side carries 1651410309, not the 1651500000 the second backup set. That shows the
  // project side of this report is the first commit.
  EXPECT_EQ(card->project.modified, 1651410309);
  // Only text parts get a unified diff; other parts appear in the report alone.
  ASSERT_EQ(diff.textDiffs.size(), 1u) << "the binary card file is the report's alone";
  // Paths in the diff begin with a/ and SendRoot/, the folder that holds card files in the backup.
  EXPECT_NE(diff.textDiffs[0].find("--- a/SendRoot/LOG/A.TXT"), std::string::npos) << diff.textDiffs[0];
  EXPECT_NE(diff.textDiffs[0].find("\n-line 2\n+line 2 changed\n"), std::string::npos) << diff.textDiffs[0];

  // The first version as an archive a load accepts: its manifest checks, files and times as backed up.
  store.ExportVersion(first.commitId, scratch / "out/first.ZIP");
  // The exported archive is opened the way a load would open it, rooted at the scratch folder.
  TKeloProject exported(scratch.Path());
  exported.SetFileName(scratch / "out/first.ZIP");
  ASSERT_TRUE(exported.IsValidProject());
  ASSERT_TRUE(exported.ExtractTo(scratch / "x/", nullptr));
  std::string problem;
  EXPECT_EQ(CheckManifest(scratch / "x/", problem), ManifestCheck::Matches) << problem;
  EXPECT_EQ(ReadText(scratch / "x/SendRoot/LOG/A.TXT"), "line 1\nline 2\nline 3\n");
  // The file time survives the round trip through history and export. It is the first version's
  // time, not the time of the export.
  EXPECT_EQ(TimeOf(scratch / "x/SendRoot/LOG/A.TXT"), 1651410309);
  EXPECT_FALSE(std::filesystem::exists(scratch / "x/.corvane")) << "the sidecar stays in the history";
  // No temporary file named after this process id is left beside the output once the export has
  // succeeded.
  EXPECT_FALSE(std::filesystem::exists(scratch / "out/first.ZIP.part-" + std::to_string(::getpid())));
}

TEST(HistoryStore, AFolderCommitsAsItsArchiveWouldAndFactsComeFromTheManifest) {
  ScratchFolder scratch{"corvane-history"};
  // A trailing slash on the history folder is accepted as well.
  const HistoryStore store = HistoryStore::OpenOrCreate(scratch / "History/");
  WriteBackupFolder(scratch / "backup/", BackupContent{});
  BackupFacts facts;
  facts.controllerName = "Oven";
  facts.outcome = "succeeded";
  facts.archiveSha256 = std::string(64, 'a');
  // A backup folder is given without a trailing slash and commits just as an archive would.
  const CommitResult result = store.CommitBackup(scratch / "backup", "controllers/Oven", facts);
  ASSERT_TRUE(result.committed);
  const auto versions = store.Versions("controllers/Oven");
  ASSERT_EQ(versions.size(), 1u);
  // The facts give no address, so the address comes from the backup's manifest. The digest and
  // outcome given in the facts are kept as given; 64 'a' characters is simply a digest of the
  // right length.
  EXPECT_EQ(versions[0].address, "127.0.0.1");
  EXPECT_EQ(versions[0].programName, "MYPLANT");
  EXPECT_EQ(versions[0].archiveSha256, std::string(64, 'a'));
  EXPECT_EQ(versions[0].outcome, "succeeded");

  // The same content as an archive changes nothing.
  WriteBackupArchive(scratch / "same.ZIP", scratch / "b/", BackupContent{});
  // The same content packed as an archive gives no commit, so the comparison is by content, not by
  // the form of the backup.
  EXPECT_FALSE(store.CommitBackup(scratch / "same.ZIP", "controllers/Oven", facts).committed);
}

TEST(HistoryStore, PartsAreNamedByWhatTheyAreForTheController) {
  ScratchFolder scratch{"corvane-history"};
  const HistoryStore store = HistoryStore::OpenOrCreate(scratch / "History/");
  BackupContent content;
  WriteBackupFolder(scratch / "a/", content);
  store.CommitBackup(scratch / "a/", kBranch, Facts());
  // One byte of the program and one of the registers change, one card file is removed and another
  // added.
  content.program[3] = 'X';
  content.registers[0] = 'x';
  content.card.erase("DATA/B.BIN");
  content.card["NEW/C.TXT"] = {"c", 1700000000};
  WriteBackupFolder(scratch / "b/", content);
  const CommitResult result = store.CommitBackup(scratch / "b/", kBranch, Facts());
  // The expected order puts program and registers first, then card paths with "//". A removed file
  // is listed like a changed one.
  EXPECT_EQ(result.changedParts,
            (std::vector<std::string>{"program", "registers", "//DATA/B.BIN", "//NEW/C.TXT"}));
}

TEST(HistoryStore, VersionsAreFoundByIdPrefixOrDate) {
  ScratchFolder scratch{"corvane-history"};
  const HistoryStore store = HistoryStore::OpenOrCreate(scratch / "History/");
  BackupContent content;
  std::vector<std::string> ids;
  // Three versions a day apart, each with a different first register byte so that every commit is
  // kept.
  for (int day = 0; day < 3; ++day) {
    content.registers[0] = static_cast<char>('a' + day);
    WriteBackupFolder(scratch / ("v" + std::to_string(day) + "/"), content);
    BackupFacts facts = Facts();
    facts.utcSeconds = 1714824309 + day * 86400;  // 2024-05-04 12:05:09 UTC and the two days after
    ids.push_back(store.CommitBackup(scratch / ("v" + std::to_string(day) + "/"), kBranch, facts).commitId);
  }
  // TZ is forced to UTC so that date text resolves the same on any machine. Afterwards the
  // previous value is restored, or the variable is removed if it was unset.
  const char* zone = std::getenv("TZ");
  const std::string savedZone = zone != nullptr ? zone : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // Each case pairs a text with the version it resolves to. Texts are a full id, a 7- or
  // 4-character prefix, or a date or time, which picks the latest version at or before it. A day
  // alone covers the whole day. A time given to the minute counts as zero seconds, which falls
  // nine seconds before that day's commit, so the day before is chosen. A text before every
  // version, a non-hex non-date text and the empty text all throw.
  struct Case {
    std::string text;
    int version;  // index into ids; -1: no such version
  } const cases[] = {
      {ids[1], 1},       {ids[1].substr(0, 7), 1}, {ids[0].substr(0, 4), 0},
      {"2024-05-05", 1}, {"2024-05-05 12:05", 0},  {"2024-05-05T12:05:09", 1},
      {"2030-01-01", 2}, {"2024-05-03", -1},       {"zzzz", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.version < 0) {
      EXPECT_THROW(store.ResolveVersion(kBranch, c.text), KeloError);
    } else {
      EXPECT_EQ(store.ResolveVersion(kBranch, c.text).commitId, ids[static_cast<std::size_t>(c.version)]);
    }
  }
  if (zone != nullptr)
    ::setenv("TZ", savedZone.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  // FindBranch maps a controller name to its branch, here "Press 1" to the percent-encoded
  // kBranch. An unknown name throws.
  EXPECT_EQ(store.FindBranch("Press 1"), kBranch);
  EXPECT_THROW(store.FindBranch("Press 2"), KeloError);
}

TEST(HistoryStore, TwelveThreadsCommitTwelveBranchesAndTheRepositoryStaysSound) {
  ScratchFolder scratch{"corvane-history"};
  const HistoryStore store = HistoryStore::OpenOrCreate(scratch / "History/");
  constexpr int kControllers = 12;
  // All inputs are written up front on this thread, so the worker threads do nothing but commit.
  for (int i = 0; i < kControllers; ++i) {
    for (int round = 0; round < 2; ++round) {
      BackupContent content;
      // Registers differ per controller and per round, so both commits of each branch are kept.
      content.registers = "controller " + std::to_string(i) + " round " + std::to_string(round);
      WriteBackupFolder(scratch / ("in/" + std::to_string(i) + "-" + std::to_string(round) + "/"), content);
    }
  }
  std::vector<std::thread> threads;
  // One counter per thread, each written only by its own thread, so no locking is needed. join
  // makes the writes visible before the check.
  std::vector<int> commits(kControllers, 0);
  for (int i = 0; i < kControllers; ++i) {
    // i is captured by value and everything else by reference, which stays valid because every
    // thread is joined before the scope ends.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 2; ++round) {
        const auto result =
            store.CommitBackup(scratch / ("in/" + std::to_string(i) + "-" + std::to_string(round) + "/"),
                               ControllerBranch("plant-a", "Press " + std::to_string(i)), Facts());
        commits[static_cast<std::size_t>(i)] += result.committed ? 1 : 0;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(commits, std::vector<int>(kControllers, 2));
  const auto branches = store.Branches();
  ASSERT_EQ(branches.size(), static_cast<std::size_t>(kControllers));
  for (const auto& branch : branches) EXPECT_EQ(store.Versions(branch).size(), 2u) << branch;
  // After the concurrent writes, every object must still read whole.
  ExpectSoundRepository(store.Folder());
}

TEST(HistoryStore, ProcessesCommittingToOneBranchLoseNoVersion) {
  ScratchFolder scratch{"corvane-history"};
  // Made before any child exists: every process then opens the same repository.
  const std::string folder = HistoryStore::OpenOrCreate(scratch / "History/").Folder();
  constexpr int kProcesses = 6;
  for (int i = 0; i < kProcesses; ++i) {
    BackupContent content;
    content.registers = "process " + std::to_string(i);
    WriteBackupFolder(scratch / ("in/" + std::to_string(i) + "/"), content);
  }
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    // Each child opens the store by itself and commits its own distinct backup to the same branch,
    // so the children race on one branch.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Child exit status: 0 when committed, 2 when not committed, 1 when anything threw.
      // Exceptions are swallowed and the child leaves by _exit, so it never unwinds into its copy
      // of the test runner or runs its shutdown and stdio flushing.
      int status = 1;
      try {
        status = HistoryStore::OpenOrCreate(folder)
                         .CommitBackup(scratch / ("in/" + std::to_string(i) + "/"), kBranch, Facts())
                         .committed
                     ? 0
                     : 2;
      } catch (...) {
      }
      ::_exit(status);
    }
    // Only the parent reaches this line and keeps the pid to wait for.
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = -1;
    // Each child is waited for in turn; a signal or a nonzero status fails the test.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // OpenExisting requires the history to be there already.
  const HistoryStore store = HistoryStore::OpenExisting(folder);
  const auto versions = store.Versions(kBranch);
  // Six versions with exactly one marked first: the commits were chained one after another rather
  // than overwriting each other.
  EXPECT_EQ(versions.size(), static_cast<std::size_t>(kProcesses));
  EXPECT_EQ(std::count_if(versions.begin(), versions.end(), [](const VersionInfo& v) { return v.first; }), 1);
  ExpectSoundRepository(folder);
}

// Under the writer lock, a lock file that was there before the holder took the lock belongs to a
// writer that ended; one made since belongs to a writer at work and stays.
TEST(WriterLock, RemovesOnlyALockFileOlderThanItsHolder) {
  ScratchFolder scratch("writer-lock");
  const std::string left = scratch.Path() + "left.lock";
  const std::string made = scratch.Path() + "made.lock";
  // The left-over lock file is written before the lock is taken.
  std::ofstream(left) << "x";
  // utimensat takes the access time first, then the modification time. UTIME_OMIT leaves the
  // access time alone; only the modification time moves back sixty seconds.
  const timespec past[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 60, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, left.c_str(), past, 0), 0);
  // Taking this lock makes the test the holder, and its start is the cut-off between stale and
  // live lock files.
  const history::WriterLock lock(scratch.Path() + "writer.lock");
  // This file is made after the lock was taken, so it is newer than the holder.
  std::ofstream(made) << "x";
  EXPECT_TRUE(lock.RemoveIfStale(left));
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_FALSE(lock.RemoveIfStale(made));
  EXPECT_TRUE(std::filesystem::exists(made));
  // A lock file that does not exist is not removed, and the call yields false.
  EXPECT_FALSE(lock.RemoveIfStale(scratch.Path() + "none.lock"));
}

// A stop request ends the wait for a lock another writer holds.
TEST(WriterLock, AStopRequestEndsTheWait) {
  ScratchFolder scratch("writer-lock");
  const std::string file = scratch.Path() + "writer.lock";
  // This lock is held for the whole test, so the second one below cannot get it.
  const history::WriterLock held(file);
  int asked = 0;
  // The stop callback is polled while waiting and returns true on its third call, which ends the
  // wait with KeloError. The count shows the wait neither stopped early nor ran on. The extra
  // parentheses let the macro see the braces as one argument.
  EXPECT_THROW((history::WriterLock{file, [&asked] { return ++asked == 3; }}), KeloError);
  EXPECT_EQ(asked, 3);
}

TEST(HistoryStore, OpeningRefusesAFolderThatHoldsSomethingElse) {
  ScratchFolder scratch{"corvane-history"};
  // A folder holding an ordinary file is not a history, and it is not turned into one.
  WriteText(scratch / "notes/readme.txt", "mine");
  EXPECT_THROW(HistoryStore::OpenOrCreate(scratch / "notes"), KeloError);
  EXPECT_THROW(HistoryStore::OpenExisting(scratch / "nothing-here"), KeloError);
  std::filesystem::create_directories(scratch / "empty");
  // An empty folder may become a history.
  EXPECT_NO_THROW(HistoryStore::OpenOrCreate(scratch / "empty"));
  // A data folder leads to its History/.
  const HistoryStore made = HistoryStore::OpenOrCreate(scratch / "data/History");
  // Opening the data folder finds the same repository as opening its History subfolder.
  EXPECT_EQ(HistoryStore::OpenExisting(scratch / "data").Folder(), made.Folder());
}

TEST(HistoryStore, WhatCannotBeKeptFailsWithItsName) {
  ScratchFolder scratch{"corvane-history"};
  const HistoryStore store = HistoryStore::OpenOrCreate(scratch / "History/");
  std::filesystem::create_directories(scratch / "empty");
  WriteBackupFolder(scratch / "linked/", BackupContent{});
  // A symbolic link inside the backup's SendRoot: the commit refuses it and names its path.
  std::filesystem::create_symlink("/etc/passwd", scratch / "linked/SendRoot/LINK.TXT");
  WriteText(scratch / "other.txt", "not an archive");
  // Each case gives a backup, a branch and text the error message must contain.
  struct Case {
    std::string backup, branch, expected;
  } const cases[] = {
      {scratch / "empty", kBranch, "holds no file"},
      {scratch / "linked/", kBranch, "SendRoot/LINK.TXT"},
      {scratch / "other.txt", kBranch, "Not a backup folder or ZIP archive"},
      {scratch / "linked/", "controllers/bad..name", "Not a valid branch name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backup);
    try {
      store.CommitBackup(c.backup, c.branch, Facts());
      ADD_FAILURE() << "no error";
    } catch (const KeloError& e) {
      // Only containment is checked, so the wording around the name may change.
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
  // None of the failed commits leaves a branch behind.
  EXPECT_TRUE(store.Branches().empty());
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

TEST(HistoryStore, EachVersionSaysWhatKindChangedAndDataBecomesAVersionAsThePolicySays) {
  ScratchFolder scratch{"corvane-history"};
  const HistoryStore store = HistoryStore::OpenOrCreate(scratch / "data/History");
  BackupContent content;
  WriteBackupFolder(scratch / "b0/", content);
  const CommitResult first = store.CommitBackup(scratch / "b0/", kBranch, Facts());
  // The first version counts every kind as changed.
  EXPECT_EQ(first.changeKinds, (std::vector<std::string>{"program", "card", "data"}));

  using Kinds = std::vector<std::string>;
  // One step of the sequence: the change it makes, the policy, the delay, and the commit result it
  // expects.
  struct Step {
    const char* what;
    std::function<void(BackupContent&)> change;
    DataVersions policy;
    int64_t later;  // seconds after the step before
    bool committed;
    Kinds kinds;
    const char* changedSinceLast;
  };
  // A data change not kept stays a change against the last version, and goes in with the next one.
  const std::vector<Step> steps = {
      {"registers at every backup",
       [](BackupContent& c) { c.registers += "1"; },
       DataVersions::Every,
       3600,
       true,
       {"data"},
       "registers"},
      {"registers twice a day",
       [](BackupContent& c) { c.registers += "2"; },
       DataVersions::Daily,
       3600,
       false,
       {"data"},
       "registers (not kept: data changes are kept once a day)"},
      {"the databox the next day",
       [](BackupContent& c) { c.databox += "3"; },
       DataVersions::Daily,
       86400,
       true,
       {"data"},
       "registers, databox"},
      {"registers never",
       [](BackupContent& c) { c.registers += "4"; },
       DataVersions::Never,
       86400,
       false,
       {"data"},
       "registers (not kept: data changes are never kept)"},
      {"program and card, data not kept before",
       [](BackupContent& c) {
         // Program and card changes are kept even under Never. This step commits and also carries
         // the registers change the step before it left behind.
         c.program += "5";
         c.card["LOG/A.TXT"].first += "5\n";
       },
       DataVersions::Never,
       60,
       true,
       {"program", "card", "data"},
       "program, registers, //LOG/A.TXT"},
      {"registers and card the same day",
       [](BackupContent& c) {
         // This commits although data was kept only a minute before under Daily, because the new
         // card file is a change of its own. Its kinds name card and data but not program.
         c.registers += "6";
         c.card["NEW.TXT"] = {"new", 1651410309};
       },
       DataVersions::Daily,
       60,
       true,
       {"card", "data"},
       "registers, //NEW.TXT"},
  };
  // Folders are b1, b2 and so on; b0 was used by the first commit.
  int i = 1;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(content);
    // Each step's backup is made later than the one before it by the step's delay.
    content.madeUtc += step.later;
    const std::string folder = scratch / ("b" + std::to_string(i++) + "/");
    WriteBackupFolder(folder, content);
    BackupFacts facts = Facts();
    facts.dataVersions = step.policy;
    const CommitResult result = store.CommitBackup(folder, kBranch, facts);
    EXPECT_EQ(result.committed, step.committed);
    // dataNotKept is set exactly in the steps that were not committed, where only data changed.
    EXPECT_EQ(result.dataNotKept, !step.committed);
    EXPECT_EQ(result.changeKinds, step.kinds);
    EXPECT_EQ(result.ChangedSinceLast(), step.changedSinceLast);
  }
  const auto versions = store.Versions(kBranch);  // newest first
  ASSERT_EQ(versions.size(), 5u);
  // Index 0 is the last step and index 1 the program-and-card step. Index 2 is the databox step,
  // and index 3, the registers-every step, is not checked. Index 4 is the first commit.
  EXPECT_EQ(versions[0].changeKinds, (Kinds{"card", "data"}));
  EXPECT_EQ(versions[1].changeKinds, (Kinds{"program", "card", "data"}));
  EXPECT_EQ(versions[2].changeKinds, (Kinds{"data"}));
  EXPECT_EQ(versions[4].changeKinds, (Kinds{"program", "card", "data"}));
  // Steps whose data was not kept leave nothing unreachable in the repository.
  EXPECT_EQ(UnreachableObjects(scratch / "data/History"), "") << "a data change not kept leaves nothing";
}

TEST(HistoryUpkeep, OnePackHoldsEveryVersionAndOnlyOldUnreferencedObjectsGo) {
  ScratchFolder scratch{"corvane-history"};
  const std::string folder = scratch / "data/History/";
  const HistoryStore store = HistoryStore::OpenOrCreate(folder);
  BackupContent content;
  constexpr int kVersions = 12;
  // Twelve versions a day apart, each adding a line to the same card file.
  for (int i = 0; i < kVersions; ++i) {
    content.card["LOG/A.TXT"].first += "line " + std::to_string(i) + "\n";
    content.madeUtc += 86400;
    WriteBackupFolder(scratch / ("b" + std::to_string(i) + "/"), content);
    // The ASSERT stops the test at the first version that is not kept.
    ASSERT_TRUE(store.CommitBackup(scratch / ("b" + std::to_string(i) + "/"), kBranch, Facts()).committed);
  }
  // Something nothing refers to, as a commit that has written its files and not yet its version.
  git_libgit2_init();
  git_repository* repo = nullptr;
  ASSERT_EQ(git_repository_open_bare(&repo, folder.c_str()), 0);
  git_oid orphan{};
  const std::string text = "written, never committed";
  // A blob written directly with libgit2 is loose and unreferenced. Just written, it is younger
  // than an hour.
  ASSERT_EQ(git_blob_create_from_buffer(&orphan, repo, text.data(), text.size()), 0);
  git_repository_free(repo);
  git_libgit2_shutdown();

  // Upkeep with a one-hour age: unreferenced objects younger than that stay.
  const UpkeepReport first = store.Maintain(std::chrono::hours(1));
  // Each version is expected to have left at least four loose objects, so 48 or more before
  // upkeep.
  EXPECT_GE(first.looseBefore, static_cast<std::size_t>(4 * kVersions));
  EXPECT_EQ(first.looseAfter, 1u) << "the young orphan stays";
  EXPECT_EQ(first.dropped, 0u);
  EXPECT_GT(first.packed, 0u);
  // Packing shrinks the repository on disk.
  EXPECT_LT(first.bytesAfter, first.bytesBefore);
  ExpectSoundRepository(folder);

  // One more version, then an upkeep that keeps nothing unreferenced.
  content.card["LOG/A.TXT"].first += "the last line\n";
  WriteBackupFolder(scratch / "last/", content);
  ASSERT_TRUE(store.CommitBackup(scratch / "last/", kBranch, Facts()).committed);
  // With age zero, every unreferenced object may go, the orphan included.
  const UpkeepReport second = store.Maintain(std::chrono::seconds(0));
  EXPECT_GT(second.looseBefore, 1u);
  EXPECT_EQ(second.dropped, 1u);
  EXPECT_EQ(second.looseAfter, 0u);
  EXPECT_EQ(second.packsRemoved, 1u) << "the first pack is held whole by the second";
  EXPECT_EQ(UnreachableObjects(folder), "");
  ExpectSoundRepository(folder);

  // Every version reads back as before.
  const auto versions = store.Versions(kBranch);
  ASSERT_EQ(versions.size(), static_cast<std::size_t>(kVersions + 1));
  store.WriteVersionFiles(versions.back().commitId, scratch / "oldest/");
  EXPECT_EQ(ReadText(scratch / "oldest/SendRoot/LOG/A.TXT"), "line 1\nline 2\nline 3\nline 0\n");
}

}  // namespace
}  // namespace corvane::test
