// The main window without a controller: the enabling rules of the project commands, rename and
// refresh of the project list, and the settings it keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "WindowFixture.h"
#include "app/desktop/CompareReportWindow.h"
#include "app/desktop/Pictures.h"
#include "projects/ProjectFolderScan.h"

namespace corvane::test {
namespace {

using MainWindow = WindowFixture;

// Each case clears the selection, selects the listed captions and checks the enabling: Remove
// needs at least one selected project, Convert exactly one, Load and the device commands stay off
// in every case, and Scan, Clear, Add and About stay on in every case.
TEST_F(MainWindow, CommandsFollowTheSelection) {
  CopySample("ToLoad/A.zip");
  CopySample("ToLoad/B.zip");
  Open();
  ASSERT_EQ(window->ProjectList()->topLevelItemCount(), 2);
  const struct {
    std::vector<const char*> selection;
    bool remove, convert;
  } cases[] = {
      {{}, false, false},
      {{"A.zip"}, true, true},
      {{"A.zip", "B.zip"}, true, false},
      {{"B.zip"}, true, true},
  };
  // The selection is rebuilt from nothing on each pass, so no case depends on the one before it.
  for (const auto& c : cases) {
    window->ProjectList()->clearSelection();
    for (const char* caption : c.selection) Item(caption)->setSelected(true);
    SCOPED_TRACE(c.selection.size());
    EXPECT_EQ(Enabled(Command::RemoveProject), c.remove);
    EXPECT_EQ(Enabled(Command::Convert), c.convert);
    EXPECT_FALSE(Enabled(Command::Load)) << "no tile is selected";
    for (const Command device : {Command::Backup, Command::Flash, Command::SetRtc, Command::Restart})
      EXPECT_FALSE(Enabled(device));
    for (const Command always : {Command::Scan, Command::Clear, Command::AddProject, Command::About})
      EXPECT_TRUE(Enabled(always));
  }
  // After the table, removing A shows where the selection goes, and that only the list entry is
  // dropped.
  Select({"A.zip"});
  window->Button(Command::RemoveProject)->click();
  ASSERT_EQ(window->ProjectList()->topLevelItemCount(), 1);
  EXPECT_TRUE(Item("B.zip")->isSelected()) << "the first remaining item becomes selected";
  EXPECT_TRUE(std::filesystem::exists(state.dataFolder + "ToLoad/A.zip")) << "removing keeps the file";
}

// The inner block builds a second form before Open and destroys it before Open runs, so its log
// path is the default one that the fixture's override has not touched.
TEST_F(MainWindow, TheToolbarFitsANarrowWindowAndTheLogGoesToTheDataFolder) {
  {
    // The fixture points the log elsewhere, so a window of its own shows where it goes by default.
    TCorvaneForm fresh(state, fields);
    EXPECT_EQ(std::filesystem::path(fresh.Runner().LogFilePath()),
              std::filesystem::path(state.dataFolder) / "LOGFILE.TXT")
        << "from a menu launcher the current folder is the home folder";
  }
  // The cases go from full width to narrow and back, so the compact toolbar must switch in both
  // directions.
  Open();

  // Captions under the icons at full width; icons alone, none overlapping, in a narrow window.
  const struct {
    int width;
    bool compact;
  } cases[] = {{1400, false}, {760, true}, {1400, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    window->resize(c.width, 700);
    // Lets the layout react to the resize before the buttons are measured.
    QApplication::processEvents();
    EXPECT_EQ(window->ToolbarCompact(), c.compact);
    std::vector<QRect> placed;
    for (const Command command : {Command::Scan, Command::Clear, Command::AddProject, Command::RemoveProject,
                                  Command::Convert, Command::Backup, Command::Load, Command::Compare,
                                  Command::Flash, Command::SetRtc, Command::Restart, Command::About}) {
      QToolButton* button = window->Button(command);
      // Maps each button's origin into window coordinates so that all twelve rectangles share one
      // frame; every new rectangle is checked against all those placed before it, so each pair is
      // compared once.
      const QRect at(button->mapTo(window.get(), QPoint(0, 0)), button->size());
      EXPECT_LE(at.right(), window->width()) << button->text().toStdString() << " is cut off";
      for (const QRect& other : placed)
        EXPECT_FALSE(at.intersects(other)) << button->text().toStdString() << " overlaps another";
      placed.push_back(at);
    }
  }
}

// Editing the caption asks for confirmation; Yes renames the file and the kind follows the new
// extension, while the picture drops the ToLoad mark until the next refresh.
TEST_F(MainWindow, RenamingAZipToPizChangesPictureAndKind) {
  CopySample("ToLoad/A.zip");
  Open();
  ASSERT_NE(Item("A.zip"), nullptr);
  // A project in ToLoad shows the folder mark followed by its kind's picture.
  EXPECT_EQ(window->Projects().Picture(0), kToLoadFolderMark + kPictureZip);
  script->answers = {Click("Do you really want to rename file", QMessageBox::Yes)};
  Item("A.zip")->setText(0, "A.piz");  // what the in-place editor does
  // The rename completes through the event loop, so the test waits until the model reports the new
  // file name.
  ASSERT_TRUE(ProcessUntil([&] { return window->Projects().At(0).FileName() == "A.piz"; }));
  EXPECT_EQ(window->Projects().At(0).Kind(), TProjectKind::pkPiz);
  EXPECT_EQ(window->Projects().Picture(0), kPicturePiz) << "the plain picture until the next refresh";
  EXPECT_TRUE(std::filesystem::exists(state.dataFolder + "ToLoad/A.piz"));

  // Declined: the caption returns and the file keeps its name.
  script->answers = {Click("Do you really want to rename file", QMessageBox::No)};
  // With No, the caption C.zip is put back to A.piz, which is what ProcessUntil waits for.
  Item("A.piz")->setText(0, "C.zip");
  ASSERT_TRUE(ProcessUntil([&] { return Item("A.piz") != nullptr; }));
  EXPECT_TRUE(std::filesystem::exists(state.dataFolder + "ToLoad/A.piz"));
}

// Inodes are compared rather than existence, because a rename that replaced B with A would leave
// both paths present.
TEST_F(MainWindow, RenamingOntoAnotherProjectsNameFailsAndTouchesNothing) {
  CopySample("ToLoad/A.zip");
  CopySample("ToLoad/B.zip");
  const std::string a = state.dataFolder + "ToLoad/A.zip", b = state.dataFolder + "ToLoad/B.zip";
  // A failed stat yields inode 0, so a vanished file no longer matches the inode recorded before
  // Open.
  const auto inode = [](const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : ino_t{0};
  };
  const ino_t aInode = inode(a), bInode = inode(b);
  Open();
  // The answers are consumed in order: first the confirmation, then the error box that follows the
  // failed rename.
  script->answers = {Click("Do you really want to rename file", QMessageBox::Yes),
                     Click("Could not rename the file!", QMessageBox::Ok)};
  Item("A.zip")->setText(0, "B.zip");
  // Waits until both dialogs have been answered and the caption has gone back to A.zip.
  ASSERT_TRUE(ProcessUntil([&] { return script->answers.empty() && Item("A.zip") != nullptr; }));
  EXPECT_EQ(inode(a), aInode) << "A keeps its name";
  EXPECT_EQ(inode(b), bInode) << "B is not replaced";
  EXPECT_NE(Item("B.zip"), nullptr);
}

// After B is deleted on disk, refresh drops its row; A is still in ToLoad, so the question about
// that folder comes and is declined.
TEST_F(MainWindow, RefreshDropsDeletedFilesAndAsksAboutTheFolders) {
  CopySample("ToLoad/A.zip");
  CopySample("ToLoad/B.zip");
  Open();
  ASSERT_EQ(window->ProjectList()->topLevelItemCount(), 2);
  std::filesystem::remove(state.dataFolder + "ToLoad/B.zip");
  // Backup/ is empty: only the ToLoad question comes.
  script->answers = {Click("Some content found in 'ToLoad' folder.", QMessageBox::No)};
  window->RefreshProjectListButtonClick();
  EXPECT_EQ(window->ProjectList()->topLevelItemCount(), 1);
  EXPECT_NE(Item("A.zip"), nullptr);
  // An empty script shows that the ToLoad question was actually shown.
  EXPECT_TRUE(script->answers.empty());
}

// The action of the project menu with this text.
QAction* MenuAction(QMenu& menu, const QString& text) {
  // Matches the whole text, including a trailing "...", and returns nullptr when no action has it.
  for (QAction* action : menu.actions())
    if (action->text() == text) return action;
  return nullptr;
}

TEST_F(MainWindow, TheProjectMenuRemovesAfterAskingAndComparesTwoProjects) {
  CopySample("ToLoad/A.zip");
  CopySample("ToLoad/B.zip");
  Open();
  ASSERT_EQ(window->ProjectList()->columnCount(), 5) << "name, kind, program, date, size";
  EXPECT_EQ(Item("A.zip")->text(1), "ZIP archive");
  EXPECT_FALSE(Item("A.zip")->text(3).isEmpty()) << "the file's date";
  Select({"A.zip"});
  // The menu is built for this item from the current selection, so it reflects the state at this
  // moment.
  auto menu = window->ProjectMenu(Item("A.zip"));
  EXPECT_FALSE(MenuAction(*menu, "Load into selected")->isEnabled()) << "no tile is selected";
  EXPECT_FALSE(MenuAction(*menu, "Compare with controller")->isEnabled());
  EXPECT_TRUE(MenuAction(*menu, "Open folder")->isEnabled());

  QUrl opened;
  // The opener only records the URL and reports success, so no file manager is started.
  window->SetUrlOpener([&opened](const QUrl& url) {
    opened = url;
    return true;
  });
  MenuAction(*menu, "Open folder")->trigger();
  // Both sides are made canonical so that symbolic links and separators cannot make equal folders
  // differ.
  EXPECT_EQ(std::filesystem::canonical(opened.toLocalFile().toStdString()),
            std::filesystem::canonical(state.dataFolder + "ToLoad"));

  // The same project as A and B: every part the same.
  script->answers = {{"", [](QDialog* dialog) { dialog->accept(); }}};
  MenuAction(*menu, "Compare with another project...")->trigger();
  // WaitIdle waits for the host's work; processEvents then delivers the report window it queued.
  window->Host().WaitIdle();
  QApplication::processEvents();
  ASSERT_NE(window->LastCompareReport(), nullptr);
  EXPECT_EQ(window->LastCompareReport()->Verdict(), "VERDICT: SAME");
  EXPECT_EQ(window->LastCompareReport()->Row("program")->text(1), "same");

  // No keeps both rows, Yes leaves one; the menu is built again on each pass for the item as it is
  // then.
  for (const auto& [answer, kept] : {std::pair{QMessageBox::No, 2}, std::pair{QMessageBox::Yes, 1}}) {
    script->answers = {Click("The file stays on disk", answer)};
    MenuAction(*window->ProjectMenu(Item("A.zip")), "Remove from list...")->trigger();
    EXPECT_TRUE(script->answers.empty());
    EXPECT_EQ(window->ProjectList()->topLevelItemCount(), kept);
  }
  EXPECT_TRUE(std::filesystem::exists(state.dataFolder + "ToLoad/A.zip"));
}

// The values are typed, the window is closed and destroyed so that the settings are written, and
// StartUp reads them into new fields; its error callback fails the test on any message.
TEST_F(MainWindow, SettingsRoundTrip) {
  Open();
  window->PortEdit()->setText("61700");
  window->TimeoutEdit()->setText("800");
  window->findChild<QAbstractButton*>("TransferModeFast")->click();
  EXPECT_EQ(window->TransferModeChoice(), TransferMode::Fast);
  auto* verify = window->findChild<QCheckBox*>("VerifyAfterLoadCheck");
  ASSERT_NE(verify, nullptr);
  EXPECT_TRUE(verify->isChecked()) << "loads are verified unless switched off";
  verify->click();
  EXPECT_FALSE(window->VerifyAfterLoadChoice());
  // The shared fields reflect the edit at once, before anything is saved.
  EXPECT_EQ(fields.Port(), 61700) << "operations read the field at once";
  window->close();
  window.reset();

  ConnectionFields again;
  const StartUpState read =
      StartUp(again, [](const std::string& text, const std::string&) { ADD_FAILURE() << text; });
  EXPECT_EQ(again.PortText(), "61700");
  EXPECT_EQ(again.TimeoutText(), "800");
  EXPECT_EQ(read.transferMode, TransferMode::Fast);
  EXPECT_FALSE(read.verifyAfterLoad);

  // Open builds the window from state, so the values read back are copied into it first.
  state.transferMode = read.transferMode;
  state.verifyAfterLoad = read.verifyAfterLoad;
  Open();
  EXPECT_EQ(window->TransferModeChoice(), TransferMode::Fast);
  EXPECT_FALSE(window->findChild<QCheckBox*>("VerifyAfterLoadCheck")->isChecked());
  // The field rules when the user leaves a field, and the Default button.
  window->TimeoutEdit()->setText("20");
  // setText does not emit editingFinished, so it is emitted here; a timeout of 20 is raised to 500
  // when the field is left.
  emit window->TimeoutEdit()->editingFinished();
  EXPECT_EQ(window->TimeoutEdit()->text(), "500");
  window->findChild<QPushButton*>("DefaultSettingsButton")->click();
  EXPECT_EQ(window->PortEdit()->text(), "61682");
}

// With settings that have not been changed, Slow is chosen and Auto is still offered as an option.
TEST_F(MainWindow, SlowIsTheDefaultTransferMode) {
  Open();
  EXPECT_EQ(window->TransferModeChoice(), TransferMode::Slow);
  EXPECT_TRUE(window->findChild<QAbstractButton*>("TransferModeAuto")->isEnabled());
}

}  // namespace
}  // namespace corvane::test
