/*
 * Tests TKeloProject, a project line that splits a path into folder and file name, takes its kind
 * from the extension and carries a data folder. It also tests the file lists the entry builds,
 * from the folder tree for a file on disk or from the entry names for an archive. Archives are
 * built with MakeZipWithPython, and the validity check is also run on a pipe in a child process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ProjectTestFiles.h"
#include "base/KeloError.h"
#include "projects/KeloProject.h"

namespace corvane {
namespace {

using test::MakeZipWithPython;
using test::ScratchFolder;
using test::WriteFile;

// Extensions match without regard to case, and only the last one counts: archive.tar.zip is a ZIP
// and ZIPX is unknown, while 70, 70K and 70l are programs but 7 and 071 are not.
TEST(TKeloProject, KindsByExtension) {
  const struct {
    const char* name;
    TProjectKind kind;
  } cases[] = {
      {"A.zip", TProjectKind::pkZip},           {"A.ZIP", TProjectKind::pkZip},
      {"A.Zip", TProjectKind::pkZip},           {"A.ZIPX", TProjectKind::pkUnknown},
      {"A.piz", TProjectKind::pkPiz},           {"A.70", TProjectKind::pkProgram},
      {"A.70K", TProjectKind::pkProgram},       {"A.70l", TProjectKind::pkProgram},
      {"A.7", TProjectKind::pkUnknown},         {"A.071", TProjectKind::pkUnknown},
      {"A.TABLE", TProjectKind::pkTab},         {"A.tab", TProjectKind::pkTab},
      {"A.MTB", TProjectKind::pkMtb},           {"A.mii", TProjectKind::pkMii},
      {"A.MAP", TProjectKind::pkMap},           {"A.REM", TProjectKind::pkRem},
      {"A.dbx", TProjectKind::pkDbx},           {"A.txt", TProjectKind::pkUnknown},
      {"archive.tar.zip", TProjectKind::pkZip},
  };
  for (const auto& c : cases) {
    TKeloProject entry("/data/");
    entry.SetFileName(std::string("/P/") + c.name);
    EXPECT_EQ(entry.Kind(), c.kind) << c.name;
    // KindFromExtension takes the extension with its dot and must agree with the entry's kind.
    EXPECT_EQ(KindFromExtension(entry.FileName().substr(entry.FileName().rfind('.'))), c.kind) << c.name;
  }
}

TEST(TKeloProject, SetFileNameAndSetFolderSplitAtTheLastSlash) {
  TKeloProject entry("/data/");
  EXPECT_EQ(entry.Kind(), TProjectKind::pkUnknown);
  EXPECT_TRUE(entry.FileName().empty());
  EXPECT_TRUE(entry.Folder().empty());

  entry.SetFileName("/P/Plant.zip");
  EXPECT_EQ(entry.Folder(), "/P/");
  EXPECT_EQ(entry.FileName(), "Plant.zip");
  EXPECT_EQ(entry.FullPath(), "/P/Plant.zip");
  EXPECT_TRUE(entry.IsArchive());

  entry.SetFileName("/P/PLANT.Zip");
  // The name keeps the case it was given; only the kind lookup ignores case.
  EXPECT_EQ(entry.FileName(), "PLANT.Zip");
  EXPECT_EQ(entry.Kind(), TProjectKind::pkZip);

  // A name without extension keeps the kind; a bare "." is an extension of no known kind.
  entry.SetFileName("README");
  EXPECT_EQ(entry.Kind(), TProjectKind::pkZip);
  // A bare name replaces only the file name, so the folder stays /P/.
  EXPECT_EQ(entry.FullPath(), "/P/README");
  entry.SetFileName("README.");
  EXPECT_EQ(entry.Kind(), TProjectKind::pkUnknown);

  // Without a trailing "/" the last level is taken as the file name.
  entry.SetFolder("/A/B");
  EXPECT_EQ(entry.Folder(), "/A/");
  EXPECT_EQ(entry.FileName(), "B");
  entry.SetFolder("/A/B/");
  EXPECT_EQ(entry.Folder(), "/A/B/");
  // With a trailing "/" the whole text is the folder, and the earlier name B is kept.
  EXPECT_EQ(entry.FileName(), "B");

  // A folder path as file name gives a folder-only entry.
  TKeloProject working("/data/");
  working.SetFileName("/data/Temp/");
  EXPECT_EQ(working.Folder(), "/data/Temp/");
  EXPECT_EQ(working.FileName(), "");
  EXPECT_EQ(working.Kind(), TProjectKind::pkUnknown);
}

TEST(TKeloProject, AssignCopiesAndStaysIndependent) {
  TKeloProject source("/data/");
  source.SetFileName("/P/Plant.piz");
  TKeloProject copy("/other/");
  copy.Assign(source);
  // Assign also takes the data folder, replacing /other/.
  EXPECT_EQ(copy.DataFolder(), "/data/");
  EXPECT_EQ(copy.Kind(), TProjectKind::pkPiz);
  EXPECT_EQ(copy.FullPath(), "/P/Plant.piz");
  copy.SetFileName("/Q/X.70K");
  EXPECT_EQ(source.FullPath(), "/P/Plant.piz");
}

TEST(TKeloProject, FolderTreeListsKeepSearchOrder) {
  ScratchFolder folder;
  for (const char* name : {"MAIN.70K", "A.TAB", "B.MTB", "MAIN.REM", "MAIN.DBX", "MAIN.UTC", "notes.txt",
                           "old/OLD.70L", "SendRoot/LOG/A.TXT", "SendRoot/CFG.INI", "docs/sendroot/x.bin"})
    WriteFile(folder / name, "x");
  TKeloProject entry(folder / "data/");
  // The tree holds a second program file in old/, a SendRoot folder and a lower-case sendroot
  // deeper down, plus notes.txt and MAIN.UTC, which belong to no kind.
  entry.SetFileName(folder / "MAIN.70K");

  // The root holds a program file: the one in "old/" is no candidate.
  EXPECT_EQ(entry.ProgramFiles(), (StringList{folder / "MAIN.70K"}));
  // TAB and MTB files both count as tables.
  EXPECT_EQ(entry.TableFiles(), (StringList{folder / "A.TAB", folder / "B.MTB"}));
  EXPECT_EQ(entry.RemanentFiles(), (StringList{folder / "MAIN.REM"}));
  EXPECT_EQ(entry.DataboxFiles(), (StringList{folder / "MAIN.DBX"}));
  // Files below a folder named SendRoot, in any case and at any depth, are disk files. The docs
  // folder sorts before SendRoot, and inside SendRoot the LOG subfolder comes before CFG.INI, the
  // order FindFiles gives.
  EXPECT_EQ(entry.DiskFiles(), (StringList{folder / "docs/sendroot/x.bin", folder / "SendRoot/LOG/A.TXT",
                                           folder / "SendRoot/CFG.INI"}));
  // A candidate matching two masks is kept once.
  EXPECT_EQ(entry.FileList("*.70K;*/MAIN*;"),
            (StringList{folder / "MAIN.70K", folder / "MAIN.DBX", folder / "MAIN.REM", folder / "MAIN.UTC"}));
  // All eleven files, root and subfolders alike, match *.*.
  EXPECT_EQ(entry.FileList("*.*").size(), 11u);

  TKeloProject missing("/data/");
  missing.SetFileName(folder / "gone/X.70K");
  // A folder that does not exist gives empty lists rather than an error.
  EXPECT_TRUE(missing.ProgramFiles().empty());
}

TEST(TKeloProject, ArchiveListsUseEntryNamesWithDuplicates) {
  ScratchFolder folder;
  ASSERT_EQ(
      MakeZipWithPython(
          folder / "P.zip",
          {{"P.70K", "1"}, {"sub\\Q.70K", "2"}, {"P.70K", "3"}, {"SendRoot/LOG/A.TXT", "4"}, {"T.TAB", "5"}})
          .status,
      0);
  TKeloProject entry(folder / "data/");
  entry.SetFileName(folder / "P.zip");
  // The lists hold entry names as stored, not full paths. Both P.70K entries stay, while sub\Q.70K
  // counts as a subfolder file and loses to the root.
  EXPECT_EQ(entry.ProgramFiles(), (StringList{"P.70K", "P.70K"}));
  EXPECT_EQ(entry.DiskFiles(), (StringList{"SendRoot/LOG/A.TXT"}));
  EXPECT_EQ(entry.TableFiles(), (StringList{"T.TAB"}));
  EXPECT_TRUE(entry.RemanentFiles().empty());
}

// Card files are never taken for the controller's memory; the root is preferred, and a file of a
// subfolder is taken only when the root has none of that kind.
TEST(TKeloProject, KindFilesNeverComeFromTheCardAndPreferTheRoot) {
  // Each case is built twice, as a ZIP and as a folder tree with the same names, and both must
  // give the same lists, the tree's as full paths.
  const struct {
    const char* what;
    std::vector<const char*> files;
    StringList programs, remanent, databox;
  } cases[] = {
      {"root and card",
       {"MAIN.70K", "MAIN.REM", "SendRoot/X.REM", "SendRoot/Y.DBX", "SendRoot/Z.70K"},
       {"MAIN.70K"},
       {"MAIN.REM"},
       {}},
      {"card only", {"SendRoot/X.REM", "SENDROOT/SUB/P.70K", "SendRoot/Y.DBX"}, {}, {}, {}},
      {"subfolder when the root has none",
       {"old/OLD.70K", "new/NEW.REM", "SendRoot/X.REM"},
       {"old/OLD.70K"},
       {"new/NEW.REM"},
       {}},
      {"root wins over subfolders", {"a/A.DBX", "B.DBX", "c/C.DBX"}, {}, {}, {"B.DBX"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    std::vector<test::ZipEntrySpec> entries;
    for (const char* name : c.files) {
      // Files go below tree/ so that P.zip itself is not part of the tree.
      WriteFile(folder / ("tree/" + std::string(name)), name);
      entries.push_back({name, name});
    }
    ASSERT_EQ(MakeZipWithPython(folder / "P.zip", entries).status, 0);
    TKeloProject archive(folder / "data/");
    archive.SetFileName(folder / "P.zip");
    TKeloProject tree(folder / "data/");
    // SetFolder with a trailing "/" on a fresh entry leaves the file name empty, so the lists come
    // from that folder.
    tree.SetFolder(folder / "tree/");
    const auto full = [&](const StringList& names) {
      StringList paths;
      for (const auto& name : names) paths.push_back(folder / ("tree/" + name));
      return paths;
    };
    EXPECT_EQ(archive.ProgramFiles(), c.programs);
    EXPECT_EQ(archive.RemanentFiles(), c.remanent);
    EXPECT_EQ(archive.DataboxFiles(), c.databox);
    EXPECT_EQ(tree.ProgramFiles(), full(c.programs));
    EXPECT_EQ(tree.RemanentFiles(), full(c.remanent));
    EXPECT_EQ(tree.DataboxFiles(), full(c.databox));
  }
}

// Only an existing archive holding a program file or a SendRoot folder is valid. A ZIP of
// documents, a file that only names a program, a missing file and a plain program file are not.
TEST(TKeloProject, IsValidProject) {
  ScratchFolder folder;
  ASSERT_EQ(MakeZipWithPython(folder / "disk.zip", {{"SENDROOT/", ""}, {"SENDROOT/LOG/A.TXT", "a"}}).status,
            0);
  ASSERT_EQ(MakeZipWithPython(folder / "docs.zip", {{"readme.txt", "r"}, {"manual/intro.txt", "m"}}).status,
            0);
  ASSERT_EQ(MakeZipWithPython(folder / "prog.zip", {{"MAIN.70K", "p"}}).status, 0);
  WriteFile(folder / "fake.zip", "XY this is no archive but names MAIN.70K");
  WriteFile(folder / "MAIN.70K", "p");

  const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"disk.zip", true},  {"docs.zip", false},    {"prog.zip", true},
      {"fake.zip", false}, {"missing.zip", false}, {"MAIN.70K", false},  // only archives qualify
  };
  for (const auto& c : cases) {
    TKeloProject entry(folder / "data/");
    entry.SetFileName(folder / c.name);
    EXPECT_EQ(entry.IsValidProject(), c.valid) << c.name;
  }
}

TEST(TKeloProject, PipeNamedLikeAnArchiveIsNotValidAndDoesNotBlock) {
  ScratchFolder folder;
  // Opening a FIFO for reading blocks until a writer opens it, and none ever does here.
  ASSERT_EQ(mkfifo((folder / "pipe.zip").c_str(), 0644), 0);
  // The check runs in a child so that a blocking open ends as a failure instead of a stuck run;
  // the alarm is only a guard against that, never a measure of speed.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // If the check hangs, SIGALRM ends the child after 120 seconds, and WIFEXITED then reports no
    // normal exit.
    alarm(120);
    TKeloProject entry(folder / "data/");
    entry.SetFileName(folder / "pipe.zip");
    // The exit code carries the result, with 0 meaning not valid. _exit skips the atexit handlers
    // and static destructors that the child copied from the test process.
    _exit(entry.IsValidProject() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the check did not return";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a pipe is not a valid project";
}

TEST(TKeloProject, ArchiveListErrorsPassOn) {
  ScratchFolder folder;
  TKeloProject entry(folder / "data/");
  // Unlike a missing folder, a missing archive makes the list call throw.
  entry.SetFileName(folder / "missing.zip");
  try {
    entry.ProgramFiles();
    FAIL() << "no error";
  } catch (const KeloError& error) {
    EXPECT_STREQ(error.what(), "Could not find archive");
  }
}

}  // namespace
}  // namespace corvane
