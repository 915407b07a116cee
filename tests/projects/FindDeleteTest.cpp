/*
 * Tests three functions: FindFiles, which lists the files matching ";"-separated masks in a fixed
 * order and can search subfolders; DeleteFolder, which removes a folder tree and returns 0 or -1;
 * and TemporaryFolder, which makes a private folder that goes away at the end of its scope.
 * Symbolic links are made with symlink to check that neither function follows a link to a folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "ProjectTestFiles.h"
#include "base/DeleteFolder.h"
#include "base/KeloError.h"
#include "base/TemporaryFolder.h"
#include "projects/FindFiles.h"

namespace corvane {
namespace {

using test::Exists;
using test::ScratchFolder;
using test::WriteFile;

class FindFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root names differ in case and in the case of their extensions, and two subfolders nest
    // one and two levels deep; each file holds its own name.
    for (const char* name : {"b.txt", "A.txt", "c.TXT", "Sub/z.txt", "alpha/y.txt", "alpha/deep/x.txt"})
      WriteFile(folder / name, name);
  }
  ScratchFolder folder;
};

TEST_F(FindFilesTest, SubfoldersFirstThenNamesWithoutRegardToCase) {
  // Within each folder the files of its subfolders come first, then its own files, and both sort
  // without regard to case, so alpha comes before Sub and A.txt before b.txt.
  const StringList expected = {folder / "alpha/deep/x.txt",
                               folder / "alpha/y.txt",
                               folder / "Sub/z.txt",
                               folder / "A.txt",
                               folder / "b.txt",
                               folder / "c.TXT"};
  EXPECT_EQ(FindFiles(folder.Path(), "*.*", true), expected);
  // Without the trailing "/" the same files come back.
  EXPECT_EQ(FindFiles(folder.Path().substr(0, folder.Path().size() - 1), "*.*", true), expected);
}

TEST(FindFiles, MarksBetweenZAndLowerCaseSortAfterTheLetters) {
  // The Windows file system compares upper-cased names: "_" (0x5F) comes after "B" (0x42) but
  // would come before "b" (0x62) if the names were lower-cased.
  ScratchFolder folder;
  for (const char* name : {"a_1.70K", "ab.70K", "AC.70K", "A-2.70K", "a[.70K"})
    WriteFile(folder / name, name);
  // Compared upper-cased from the second character, the order is "-" 0x2D, "B" 0x42, "C" 0x43, "["
  // 0x5B, "_" 0x5F.
  const StringList expected = {folder / "A-2.70K", folder / "ab.70K", folder / "AC.70K", folder / "a[.70K",
                               folder / "a_1.70K"};
  EXPECT_EQ(FindFiles(folder.Path(), "*.*", false), expected);
}

TEST_F(FindFilesTest, EachMaskInTurnAndDuplicatesKept) {
  const StringList expected = {folder / "A.txt", folder / "b.txt", folder / "c.TXT", folder / "b.txt"};
  // Each mask runs in full in turn and its results are appended: *.TXT matches all three root
  // files whatever their case, then B* adds b.txt a second time; subfolders are skipped because
  // the last argument is false.
  EXPECT_EQ(FindFiles(folder.Path(), "*.TXT;B*", false), expected);
}

TEST_F(FindFilesTest, FillsTheGivenList) {
  StringList list = {"already"};
  // The result is appended to the given list, which is not cleared first.
  FindFiles(folder / "Sub", "*.*", false, list);
  EXPECT_EQ(list, (StringList{"already", folder / "Sub/z.txt"}));
}

TEST_F(FindFilesTest, LinksToFoldersAreNotFollowedLinksToFilesAreListed) {
  ScratchFolder outside;
  WriteFile(outside / "secret.txt", "x");
  ASSERT_EQ(symlink(outside.Path().c_str(), (folder / "link").c_str()), 0);
  ASSERT_EQ(symlink((folder / "A.txt").c_str(), (folder / "d-link.txt").c_str()), 0);
  const StringList found = FindFiles(folder.Path(), "*.*", true);
  // The file behind the folder link must not show up, while the link to a file is listed like any
  // file.
  EXPECT_EQ(std::count(found.begin(), found.end(), folder / "link/secret.txt"), 0);
  EXPECT_EQ(std::count(found.begin(), found.end(), folder / "d-link.txt"), 1);
}

TEST(FindFiles, MissingOrEmptyFolderGivesNothing) {
  ScratchFolder folder;
  EXPECT_TRUE(FindFiles(folder / "missing", "*.*", true).empty());
  EXPECT_TRUE(FindFiles("", "*.*", true).empty());
}

TEST(DeleteFolder, MissingFolderAndEmptyText) {
  ScratchFolder folder;
  // A missing folder returns 0, and only the empty text returns -1.
  EXPECT_EQ(DeleteFolder(folder / "missing/"), 0);
  EXPECT_EQ(DeleteFolder(""), -1);
}

TEST(DeleteFolder, RemovesReadOnlyFilesAndFolders) {
  ScratchFolder folder;
  const std::string target = folder / "tree/";
  WriteFile(target + "ro.txt", "read-only");
  WriteFile(target + "locked/inner.txt", "x");
  ASSERT_EQ(chmod((target + "ro.txt").c_str(), 0444), 0);
  ASSERT_EQ(chmod((target + "locked/inner.txt").c_str(), 0444), 0);
  // With no write permission on locked, its entry cannot be unlinked as it stands, yet
  // DeleteFolder must still return 0 and leave nothing behind.
  ASSERT_EQ(chmod((target + "locked").c_str(), 0555), 0);
  EXPECT_EQ(DeleteFolder(target), 0);
  EXPECT_FALSE(Exists(target));
}

TEST(DeleteFolder, RemovesLinksNotWhatTheyPointTo) {
  ScratchFolder folder;
  ScratchFolder outside;
  WriteFile(outside / "keep/precious.txt", "keep me");
  WriteFile(outside / "single.txt", "keep me too");
  WriteFile(folder / "tree/own.txt", "x");
  ASSERT_EQ(symlink((outside / "keep").c_str(), (folder / "tree/dirlink").c_str()), 0);
  ASSERT_EQ(symlink((outside / "single.txt").c_str(), (folder / "tree/filelink").c_str()), 0);
  ASSERT_EQ(symlink((outside / "keep").c_str(), (folder / "toplink").c_str()), 0);

  // Links inside the tree are removed as links, and the read-backs below show that nothing outside
  // the tree was touched.
  EXPECT_EQ(DeleteFolder(folder / "tree/"), 0);
  EXPECT_FALSE(Exists(folder / "tree"));
  // The folder text itself naming a link, with or without "/": only the link goes.
  EXPECT_EQ(DeleteFolder(folder / "toplink/"), 0);
  EXPECT_FALSE(Exists(folder / "toplink"));
  EXPECT_EQ(test::ReadFile(outside / "keep/precious.txt"), "keep me");
  EXPECT_EQ(test::ReadFile(outside / "single.txt"), "keep me too");
}

TEST(DeleteFolder, AFileIsNotAFolder) {
  ScratchFolder folder;
  WriteFile(folder / "file.txt", "x");
  // A path naming a plain file returns 0 and leaves the file in place.
  EXPECT_EQ(DeleteFolder(folder / "file.txt"), 0);
  EXPECT_TRUE(Exists(folder / "file.txt"));
}

// A job's private folder goes with everything in it, below a parent it makes when missing, and a
// place where no folder can be made is named in the error.
TEST(TemporaryFolder, IsMadeBelowItsParentAndGoesWithItsContents) {
  ScratchFolder folder;
  std::string made;
  {
    // The parent new/parent does not exist yet and gets made, and the new folder's name starts
    // with the given prefix.
    const TemporaryFolder scratch("job.", folder / "new/parent");
    made = scratch.Path();
    EXPECT_EQ(made.rfind(folder / "new/parent/job.", 0), 0u) << made;
    EXPECT_EQ(made.back(), '/');
    WriteFile(made + "deep/file.txt", "x");
  }
  // Leaving the scope removes the folder and everything written into it, but not the parent made
  // for it.
  EXPECT_FALSE(Exists(made));
  EXPECT_TRUE(Exists(folder / "new/parent"));

  WriteFile(folder / "plain.txt", "x");
  try {
    // Because plain.txt is a file, no folder can be made below it, and the error must name the
    // intended place.
    const TemporaryFolder blocked("job.", folder / "plain.txt/below");
    FAIL() << "made " << blocked.Path();
  } catch (const KeloError& e) {
    EXPECT_NE(std::string(e.what()).find(folder / "plain.txt/below"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace corvane
