/*
 * Tests ConvertArchiveToolButtonClick, which converts the archive on a chosen line of a
 * ProjectListModel into a PIZ beside it and asks a ConversionPrompt once what to do with it.
 * Depending on the answer, it then replaces the line, appends a new one or leaves the list alone.
 * The fixture puts a program file and a ZIP holding it in a scratch folder, lists both and logs
 * every change the model reports. ScriptedPrompt answers with a fixed choice and records what it
 * was asked.
 */
#include <gtest/gtest.h>

#include "ProjectTestFiles.h"
#include "base/KeloError.h"
#include "projects/ConvertCommand.h"

namespace corvane {
namespace {

using test::Exists;
using test::MakeZipWithPython;
using test::ScratchFolder;

// Answers every question with the choice given at construction and keeps the call count and the
// last texts, so tests can check that the prompt came exactly once or not at all.
class ScriptedPrompt : public ConversionPrompt {
 public:
  explicit ScriptedPrompt(ConversionChoice choice) : choice_(choice) {}
  ConversionChoice AskConversionOutcome(const std::string& headline, const std::string& question) override {
    ++asked;
    lastHeadline = headline;
    lastQuestion = question;
    return choice_;
  }
  int asked = 0;
  std::string lastHeadline, lastQuestion;

 private:
  ConversionChoice choice_;
};

class ConvertCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MakeZipWithPython(folder / "Plant.zip", {{"MAIN.70K", "p"}}).status, 0);
    test::WriteFile(folder / "MAIN.70K", "p");
    Fill(list);
    list.SetChangeCallback(
        [this](ProjectListModel::Change change, std::size_t) { changes.push_back(change); });
  }
  // A program line and the archive line that the tests convert.
  void Fill(ProjectListModel& model) {
    // Index 0 is the program line and index 1 is the archive line that the tests pass to the
    // command.
    for (const auto& path : {folder / "MAIN.70K", folder / "Plant.zip"}) {
      auto entry = std::make_unique<TKeloProject>(folder / "data/");
      entry->SetFileName(path);
      model.Add(std::move(entry));
    }
  }
  static StringList Paths(const ProjectListModel& model) {
    StringList paths;
    for (std::size_t i = 0; i < model.Count(); ++i) paths.push_back(model.At(i).FullPath());
    return paths;
  }

  ScratchFolder folder;
  ProjectListModel list;
  std::vector<ProjectListModel::Change> changes;
};

// Each case uses its own model so that one conversion cannot change the next list: ReplaceSource
// puts Plant.PIZ in place of the ZIP, AddToList appends it and DoNothing keeps both lines.
TEST_F(ConvertCommandTest, ThreeOutcomes) {
  const struct {
    ConversionChoice choice;
    ConvertOutcome outcome;
    StringList paths;
  } cases[] = {
      {ConversionChoice::ReplaceSource,
       ConvertOutcome::SourceReplaced,
       {folder / "MAIN.70K", folder / "Plant.PIZ"}},
      {ConversionChoice::AddToList,
       ConvertOutcome::Added,
       {folder / "MAIN.70K", folder / "Plant.zip", folder / "Plant.PIZ"}},
      {ConversionChoice::DoNothing, ConvertOutcome::LeftOnDisk, {folder / "MAIN.70K", folder / "Plant.zip"}},
  };
  for (const auto& c : cases) {
    ProjectListModel model;
    Fill(model);
    ScriptedPrompt prompt(c.choice);
    EXPECT_EQ(ConvertArchiveToolButtonClick(model, 1, prompt), c.outcome);
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_EQ(prompt.lastHeadline, "Conversion successfully finished!");
    EXPECT_EQ(prompt.lastQuestion, "What do you want to do with the new project archive?");
    EXPECT_EQ(Paths(model), c.paths);
    // The source stays on disk whatever the choice.
    EXPECT_TRUE(Exists(folder / "Plant.zip"));
    EXPECT_TRUE(Exists(folder / "Plant.PIZ"));
    // The last line is the new PIZ for the first two cases and the ZIP for DoNothing, and either
    // way it carries the data folder of the source line.
    EXPECT_EQ(model.At(c.paths.size() - 1).DataFolder(), folder / "data/");
  }
}

TEST_F(ConvertCommandTest, AddToListKeepsAnExistingLine) {
  ScriptedPrompt first(ConversionChoice::AddToList);
  ASSERT_EQ(ConvertArchiveToolButtonClick(list, 1, first), ConvertOutcome::Added);
  changes.clear();
  ScriptedPrompt again(ConversionChoice::AddToList);
  // The PIZ added by the first run is found in the list, so the second run adds nothing: three
  // lines remain and no change is reported.
  EXPECT_EQ(ConvertArchiveToolButtonClick(list, 1, again), ConvertOutcome::AlreadyListed);
  EXPECT_EQ(list.Count(), 3u);
  EXPECT_TRUE(changes.empty());
}

TEST_F(ConvertCommandTest, ReplaceSourceNotifiesTheView) {
  ScriptedPrompt prompt(ConversionChoice::ReplaceSource);
  ConvertArchiveToolButtonClick(list, 1, prompt);
  // The command reports one Replaced change rather than a removal and an addition, and the same
  // index now holds a PIZ.
  EXPECT_EQ(changes, (std::vector<ProjectListModel::Change>{ProjectListModel::Change::Replaced}));
  EXPECT_EQ(list.At(1).Kind(), TProjectKind::pkPiz);
}

TEST_F(ConvertCommandTest, NothingHappensWithoutAnArchiveSelected) {
  ScriptedPrompt prompt(ConversionChoice::AddToList);
  // No selection, the program line and an index past the end all stop before the prompt and before
  // any file is written.
  EXPECT_EQ(ConvertArchiveToolButtonClick(list, std::nullopt, prompt), ConvertOutcome::NotRun);
  EXPECT_EQ(ConvertArchiveToolButtonClick(list, 0, prompt), ConvertOutcome::NotRun);
  EXPECT_EQ(ConvertArchiveToolButtonClick(list, 7, prompt), ConvertOutcome::NotRun);
  EXPECT_EQ(prompt.asked, 0);
  EXPECT_FALSE(Exists(folder / "Plant.PIZ"));
}

TEST_F(ConvertCommandTest, ConversionErrorEndsTheCommandAndChangesNothing) {
  // A file inside Plant.PIZ turns that name into a non-empty folder, so the new archive cannot be
  // written there.
  test::WriteFile(folder / "Plant.PIZ/blocker", "a folder where the new archive would go");
  ScriptedPrompt prompt(ConversionChoice::AddToList);
  try {
    ConvertArchiveToolButtonClick(list, 1, prompt);
    FAIL() << "no error";
  } catch (const KeloError& error) {
    EXPECT_STREQ(error.what(), "Could not replace an archive");
  }
  EXPECT_EQ(prompt.asked, 0);
  EXPECT_EQ(Paths(list), (StringList{folder / "MAIN.70K", folder / "Plant.zip"}));
}

TEST_F(ConvertCommandTest, RefreshDropsWhatIsGoneOrGivenRefreshRuns) {
  // With MAIN.70K gone, a given refresh callback runs once and the list keeps two lines; without a
  // callback, the command drops the missing line itself.
  std::remove((folder / "MAIN.70K").c_str());
  ScriptedPrompt prompt(ConversionChoice::DoNothing);
  int refreshed = 0;
  ConvertArchiveToolButtonClick(list, 1, prompt, [&] { ++refreshed; });
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(list.Count(), 2u);
  ConvertArchiveToolButtonClick(list, 1, prompt);
  EXPECT_EQ(Paths(list), (StringList{folder / "Plant.zip"}));
}

}  // namespace
}  // namespace corvane
