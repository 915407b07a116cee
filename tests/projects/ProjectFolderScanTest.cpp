/*
 * Tests ScanProjectFolders, AddProjectItem and KindPicture against real files in a scratch folder.
 * A suite-wide template folder holds one project ZIP, one plain ZIP and a PIZ made by converting
 * that ZIP. Make copies a template, or writes text, into each test's own root, where "prog/"
 * stands for the executable's folder and "data/" for the data folder. Tests build a layout, may
 * add entries by hand through List, run a scan, and compare Listed() (relative paths with picture
 * numbers, in list order) against expected tables. The expected pictures are KindPicture's values
 * plus 4 for files under data/Backup and plus 8 under data/ToLoad, e.g. ZIP 2 becomes 6 and 10.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ProjectTestFiles.h"
#include "ProjectTestSupport.h"
#include "projects/ProjectFolderScan.h"

namespace corvane {
namespace {

using test::Exists;
using test::ReadFile;
using test::ScratchFolder;

// How Make fills a path; Program and Text files hold their own relative path as text, so a test
// can tell two copies apart by their content.
enum class Content {
  Project,     // a ZIP with a program file
  PizProject,  // the same project as a PIZ archive
  PlainZip,    // a ZIP without any project content
  Garbage,     // named like an archive, but not one
  Program,     // a bare program file
  Text,        // another kind of file
};

// The scratch folder holds "prog/" (the folder of the executable) and "data/" (the data folder);
// paths below are relative to it.
struct Layout {
  // Relative path and content of each file, made in this order by Build.
  std::vector<std::pair<std::string, Content>> files;
};

class ProjectFolderScanTest : public ::testing::Test {
 protected:
  // One archive of each sort is made per test program and copied wherever a test needs one.
  static void SetUpTestSuite() {
    // Held on the heap so it lives for the whole suite; TearDownTestSuite deletes it and resets
    // the pointer.
    templates = new ScratchFolder;
    ASSERT_EQ(test::MakeZipWithPython(*templates / "project.zip", {{"MAIN.70K", "code"}}).status, 0);
    ASSERT_EQ(test::MakeZipWithPython(*templates / "plain.zip", {{"README.TXT", "no project here"}}).status,
              0);
    // The PIZ template comes from converting the ZIP template into the templates folder; the
    // assert pins the name that conversion produces.
    const auto piz =
        Entry(*templates / "project.zip", *templates / "data/").ConvertArchive(templates->Path());
    ASSERT_EQ(piz->FullPath(), *templates / "project.PIZ");
  }
  static void TearDownTestSuite() {
    delete templates;
    templates = nullptr;
  }
  // Every test starts with data/Backup and data/ToLoad present, as after start-up.
  void SetUp() override { MakeDataFolder(); }
  // The start-up makes these before any scan.
  void MakeDataFolder() {
    std::filesystem::create_directories(root / "data/Backup");
    std::filesystem::create_directories(root / "data/ToLoad");
  }

  void Make(const std::string& relative, Content content) {
    const std::string path = root / relative;
    // Parent folders are made first, so a layout can name subfolders such as Backup/sub without
    // creating them.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // std::filesystem::copy_file with default options throws when the target exists, so each path
    // may be made only once per root; the second test wipes its folders between cases for this
    // reason.
    const auto copy = [&path](const std::string& from) {
      std::filesystem::copy_file(*templates / from, path);
    };
    switch (content) {
      case Content::Project:
        copy("project.zip");
        break;
      case Content::PizProject:
        copy("project.PIZ");
        break;
      case Content::PlainZip:
        copy("plain.zip");
        break;
      case Content::Garbage:
        test::WriteFile(path, "this is not an archive");
        break;
      case Content::Program:
      case Content::Text:
        test::WriteFile(path, relative);
        break;
    }
  }

  void Build(const Layout& layout) {
    for (const auto& [relative, content] : layout.files) Make(relative, content);
  }
  void List(const std::string& relative) {
    // Puts an entry straight into the list without a scan, as if it had been listed before; a
    // later scan then checks it against the disk.
    auto entry = std::make_unique<TKeloProject>(root / "data/");
    entry->SetFileName(root / relative);
    list.Add(std::move(entry));
  }
  // Listed paths (relative) with their pictures, in list order.
  std::vector<std::pair<std::string, int>> Listed() const {
    std::vector<std::pair<std::string, int>> listed;
    for (std::size_t i = 0; i < list.Count(); ++i)
      listed.emplace_back(list.At(i).FullPath().substr(root.Path().size()), list.Picture(i));
    return listed;
  }
  // Data folder first, program folder second; a test that passes an empty program folder turns the
  // takeover off.
  ProjectFolders Folders() const { return {root / "data/", root / "prog/"}; }

  static ScratchFolder* templates;
  // A fixture member, so each test gets its own folder and sees no other test's files.
  ScratchFolder root;
  // The model under test; loops over cases reset it by swapping in an empty one.
  ProjectListModel list;
};

ScratchFolder* ProjectFolderScanTest::templates = nullptr;

using Listing = std::vector<std::pair<std::string, int>>;

TEST_F(ProjectFolderScanTest, FolderContentsBecomeEntries) {
  // Built once; every case scans the same files and only the two switches change. The garbage ZIP,
  // the plain ZIP and the text file are in no expected listing.
  Build({{
      {"data/Backup/B1.zip", Content::Project},
      {"data/Backup/sub/B2.70K", Content::Program},
      {"data/Backup/notes.txt", Content::Text},
      {"data/ToLoad/T1.zip", Content::Project},
      {"data/ToLoad/T2.PIZ", Content::PizProject},
      {"data/ToLoad/bad.zip", Content::Garbage},
      {"data/ToLoad/empty.zip", Content::PlainZip},
      {"data/ToLoad/Line.70L", Content::Program},
      {"data/Same.zip", Content::Project},  // not below either folder: never added by a scan
  }});
  // The cases expect Backup entries before ToLoad entries, and names in ascending order within a
  // folder, e.g. Line.70L before T1.zip before T2.PIZ.
  const struct {
    const char* name;
    bool addBackups;
    bool addToLoad;
    Listing listed;
  } cases[] = {
      {"both",
       true,
       true,
       {{"data/Backup/sub/B2.70K", 5},  // subfolders first
        {"data/Backup/B1.zip", 6},
        {"data/ToLoad/Line.70L", 9},
        {"data/ToLoad/T1.zip", 10},
        {"data/ToLoad/T2.PIZ", 11}}},
      {"backups only", true, false, {{"data/Backup/sub/B2.70K", 5}, {"data/Backup/B1.zip", 6}}},
      {"to-load only",
       false,
       true,
       {{"data/ToLoad/Line.70L", 9}, {"data/ToLoad/T1.zip", 10}, {"data/ToLoad/T2.PIZ", 11}}},
      {"neither", false, false, {}},
  };
  for (const auto& c : cases) {
    ProjectListModel fresh;
    // Swapping with an empty model clears the list, while the files on disk stay for the next
    // case.
    std::swap(list, fresh);
    ScanProjectFolders(list, Folders(), c.addBackups, c.addToLoad);
    EXPECT_EQ(Listed(), c.listed) << c.name;
    // A second scan with the same switches changes nothing: no entry is listed twice.
    ScanProjectFolders(list, Folders(), c.addBackups, c.addToLoad);
    EXPECT_EQ(Listed(), c.listed) << c.name << ", scanned again";
  }
}

TEST_F(ProjectFolderScanTest, ListedEntriesAreCheckedAgainstTheDisk) {
  // Each case lists paths by hand, then deletes or overwrites some of them on disk, and scans with
  // ToLoad content off, so only Backup files can be added.
  const struct {
    const char* name;
    Layout layout;
    std::vector<std::string> listedBefore;
    std::vector<std::string> deletedAfterListing;
    std::vector<std::string> damagedAfterListing;
    bool addBackups;
    Listing listed;
  } cases[] = {
      {"a deleted file leaves the list",
       {{{"elsewhere/A.zip", Content::Project}, {"elsewhere/B.zip", Content::Project}}},
       {"elsewhere/A.zip", "elsewhere/B.zip"},
       {"elsewhere/A.zip"},
       {},
       false,
       {{"elsewhere/B.zip", 2}}},
      {"unusable entries leave the list",
       {{{"elsewhere/bad.zip", Content::Garbage},
         {"elsewhere/empty.PIZ", Content::Garbage},
         {"elsewhere/plain.zip", Content::PlainZip},
         {"elsewhere/notes.txt", Content::Text},
         {"elsewhere/P.70K", Content::Program},
         {"elsewhere/Q.piz", Content::PizProject}}},
       {"elsewhere/bad.zip", "elsewhere/empty.PIZ", "elsewhere/plain.zip", "elsewhere/notes.txt",
        "elsewhere/P.70K", "elsewhere/Q.piz"},
       {},
       {},
       false,
       {{"elsewhere/P.70K", 1}, {"elsewhere/Q.piz", 3}}},
      {"a listed file of the folder keeps its place and gets the folder's picture",
       {{{"data/Backup/A.zip", Content::Project}, {"data/Backup/B.zip", Content::Project}}},
       {"data/Backup/B.zip"},
       {},
       {},
       true,
       {{"data/Backup/B.zip", 6}, {"data/Backup/A.zip", 6}}},
      {"the same name in both folders is two entries",
       {{{"data/Backup/P.zip", Content::Project}, {"data/ToLoad/P.zip", Content::Project}}},
       {"data/ToLoad/P.zip"},
       {},
       {},
       true,
       {{"data/ToLoad/P.zip", 10}, {"data/Backup/P.zip", 6}}},
      {"names differing only in letter case are both listed once",
       {{{"data/Backup/Pump.zip", Content::Project}, {"data/Backup/PUMP.zip", Content::Project}}},
       {"data/Backup/Pump.zip"},
       {},
       {},
       true,
       {{"data/Backup/Pump.zip", 6}, {"data/Backup/PUMP.zip", 6}}},
      {"a listed file of the folder that became unusable leaves the list and is not added again",
       {{{"data/Backup/Broken.zip", Content::Project}}},
       {"data/Backup/Broken.zip"},
       {},
       {"data/Backup/Broken.zip"},
       true,
       {}},
  };
  for (const auto& c : cases) {
    // Wiping both trees keeps one case's files out of the next and lets Make copy onto paths an
    // earlier case used.
    std::filesystem::remove_all(root / "data");
    std::filesystem::remove_all(root / "elsewhere");
    MakeDataFolder();
    ProjectListModel fresh;
    std::swap(list, fresh);
    Build(c.layout);
    for (const auto& path : c.listedBefore) List(path);
    // Removed after listing, so the list holds an entry whose file is gone.
    for (const auto& path : c.deletedAfterListing) std::filesystem::remove(root / path);
    // Overwritten with text, so an entry that was a project ZIP when listed no longer holds one.
    for (const auto& path : c.damagedAfterListing)
      test::WriteFile(root / path, "damaged since it was listed");
    // With addToLoad false, an already listed ToLoad file still stays and gets picture 10, as the
    // same-name case expects.
    ScanProjectFolders(list, Folders(), c.addBackups, false);
    EXPECT_EQ(Listed(), c.listed) << c.name;
  }
}

TEST_F(ProjectFolderScanTest, ProjectsNextToTheProgramAreTakenOverWithoutOverwriting) {
  // Each prog/ file sits in a subfolder or clashes with another name, to show flattening, no
  // overwriting, clashes that differ only in letter case, and first-wins; prog/Other is outside
  // the folders that are taken over.
  Build({{
      {"prog/Backup/sub/Old.zip", Content::Project},
      {"prog/Backup/Same.zip", Content::Project},
      {"data/Backup/Same.zip", Content::Project},
      {"prog/Backup/pump.ZIP", Content::Project},
      {"data/Backup/Pump.zip", Content::Project},
      {"prog/ToLoad/x/T.70K", Content::Program},
      {"prog/ToLoad/y/T.70K", Content::Program},
      {"prog/ToLoad/Load.zip", Content::Project},
      {"prog/Other/Elsewhere.zip", Content::Project},
  }});
  const std::string sameBefore = ReadFile(root / "data/Backup/Same.zip");

  // Taken over even when no folder content is added to the list.
  ScanProjectFolders(list, Folders(), false, false);
  EXPECT_TRUE(list.Count() == 0);
  // prog/Backup/sub/Old.zip lands directly in data/Backup: the subfolder is not kept.
  EXPECT_EQ(ReadFile(root / "data/Backup/Old.zip"), ReadFile(root / "prog/Backup/sub/Old.zip"));
  EXPECT_EQ(ReadFile(root / "data/Backup/Same.zip"), sameBefore) << "an existing file is never overwritten";
  EXPECT_FALSE(Exists(root / "data/Backup/pump.ZIP"))
      << "a name taken in another letter case counts as taken";
  // Both T.70K files map to the same target; the content, which is the source's own relative path,
  // shows the x copy was taken.
  EXPECT_EQ(ReadFile(root / "data/ToLoad/T.70K"), "prog/ToLoad/x/T.70K")
      << "the first of two equal names wins";
  EXPECT_TRUE(Exists(root / "data/ToLoad/Load.zip"));
  EXPECT_FALSE(Exists(root / "data/Other"));
  EXPECT_TRUE(Exists(root / "prog/Backup/sub/Old.zip")) << "copied, not moved";
  // The copy keeps the source's modification time.
  EXPECT_EQ(std::filesystem::last_write_time(root / "data/Backup/Old.zip"),
            std::filesystem::last_write_time(root / "prog/Backup/sub/Old.zip"));

  // With both switches on, the taken-over files are listed like any other folder content; pump.ZIP
  // is absent because it was never copied.
  ScanProjectFolders(list, Folders(), true, true);
  EXPECT_EQ(Listed(), (Listing{{"data/Backup/Old.zip", 6},
                               {"data/Backup/Pump.zip", 6},
                               {"data/Backup/Same.zip", 6},
                               {"data/ToLoad/Load.zip", 10},
                               {"data/ToLoad/T.70K", 9}}));
}

TEST_F(ProjectFolderScanTest, WithoutProgramFolderNothingIsTakenOver) {
  Build({{{"prog/Backup/Old.zip", Content::Project}}});
  std::filesystem::create_directories(root / "data/Backup");
  // An empty program folder path: prog/Backup/Old.zip is not copied, and with nothing in
  // data/Backup the list stays empty.
  ScanProjectFolders(list, {root / "data/", ""}, true, true);
  EXPECT_FALSE(Exists(root / "data/Backup/Old.zip"));
  EXPECT_EQ(list.Count(), 0u);
}

TEST_F(ProjectFolderScanTest, AddProjectItemListsEachFullPathOnce) {
  Make("elsewhere/A.zip", Content::Project);
  bool added = false;
  // AddProjectItem returns the entry's index in the list and reports through added whether it was
  // new.
  auto first = std::make_unique<TKeloProject>(root / "data/");
  first->SetFileName(root / "elsewhere/A.zip");
  EXPECT_EQ(AddProjectItem(list, std::move(first), &added), 0u);
  EXPECT_TRUE(added);

  auto same = std::make_unique<TKeloProject>(root / "data/");
  same->SetFileName(root / "elsewhere/A.zip");
  // Same full path: the earlier index 0 comes back and nothing is added.
  EXPECT_EQ(AddProjectItem(list, std::move(same), &added), 0u);
  EXPECT_FALSE(added);

  auto otherCase = std::make_unique<TKeloProject>(root / "data/");
  otherCase->SetFileName(root / "elsewhere/a.zip");  // a different path here, even if no such file
  // Full paths are compared with letter case, so a.zip is a new entry at index 1.
  EXPECT_EQ(AddProjectItem(list, std::move(otherCase), &added), 1u);
  EXPECT_TRUE(added);
  EXPECT_EQ(list.At(1).FileName(), "a.zip");
  EXPECT_EQ(list.Picture(1), 0) << "the picture comes with the next scan";

  // The scan drops the entry whose file does not exist and gives the other its picture.
  ScanProjectFolders(list, Folders(), false, false);
  // A.zip lies outside both folders, so it gets the plain ZIP picture 2.
  EXPECT_EQ(Listed(), (Listing{{"elsewhere/A.zip", 2}}));
}

// Unknown files map to 0 and pkRem maps to -1 rather than to a picture number.
TEST(KindPicture, PlainPictureOfEachKind) {
  EXPECT_EQ(KindPicture(TProjectKind::pkUnknown), 0);
  EXPECT_EQ(KindPicture(TProjectKind::pkProgram), 1);
  EXPECT_EQ(KindPicture(TProjectKind::pkZip), 2);
  EXPECT_EQ(KindPicture(TProjectKind::pkPiz), 3);
  EXPECT_EQ(KindPicture(TProjectKind::pkRem), -1);
}

}  // namespace
}  // namespace corvane
