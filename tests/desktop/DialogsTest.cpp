// The small dialogs and the prompts that show them: a question asked on a worker thread waits for
// the answer given on the GUI thread.
#include <gtest/gtest.h>

#include <QTest>
#include <thread>

#include "GuiTestSupport.h"
#include "app/desktop/AboutBox.h"
#include "app/desktop/AuthenticationDialog.h"
#include "app/desktop/BuildInfo.h"
#include "app/desktop/ConversionDialog.h"
#include "app/desktop/SelectFileDialog.h"

namespace corvane::test {
namespace {

// A field counts as empty when its base colour is kEmptyFieldColour. The checks below expect that
// colour exactly when the field holds no text.
bool IsEmptyColour(const QLineEdit* field) {
  return field->palette().color(QPalette::Base) == kEmptyFieldColour;
}

TEST(AuthenticationDialog, OkOnlyWhileBothFieldsHoldText) {
  TAuthenticationForm dialog;
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  EXPECT_TRUE(IsEmptyColour(dialog.UserNameEdit()));
  EXPECT_TRUE(IsEmptyColour(dialog.PasswordEdit()));
  EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);

  // SetFields fills both fields without any key press, which is enough to enable OK and drop the
  // empty colour.
  dialog.SetFields("service", "secret");
  EXPECT_TRUE(dialog.OkButton()->isEnabled()) << "filled by the caller: OK at once";
  EXPECT_FALSE(IsEmptyColour(dialog.UserNameEdit()));

  // The cursor goes to the end first, so seven backspaces erase the seven letters of "service"
  // from the right and leave the field empty.
  dialog.UserNameEdit()->setFocus();
  dialog.UserNameEdit()->end(false);
  for (int i = 0; i < 7; ++i) QTest::keyClick(dialog.UserNameEdit(), Qt::Key_Backspace);
  EXPECT_EQ(dialog.UserName(), "");
  EXPECT_TRUE(IsEmptyColour(dialog.UserNameEdit()));
  EXPECT_FALSE(dialog.OkButton()->isEnabled());

  // Typing stops at kCredentialMaxLength characters. The 21-character name tests that cut only if
  // the limit is below 21.
  QTest::keyClicks(dialog.UserNameEdit(), "a-very-long-user-name");
  EXPECT_EQ(dialog.UserName().size(), kCredentialMaxLength);
  // The display check box switches the password between plain and hidden echo. Clicking it twice
  // checks both directions.
  dialog.DisplayCharsCheck()->click();
  EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Normal);
  dialog.DisplayCharsCheck()->click();
  EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
}

TEST(SelectFileDialog, DoubleClickClosesWithTheClickedLine) {
  TSelectFileForm dialog("Select the program", {"/p/A.70K", "/p/B.70K", "/p/C.70K"});
  EXPECT_EQ(dialog.SelectedIndex(), 0) << "the first line is selected at the start";
  dialog.show();
  QListWidgetItem* second = dialog.FileList()->item(1);
  const QRect at = dialog.FileList()->visualItemRect(second);
  // The single click makes the second line current. The double click on it then accepts and hides
  // the dialog, keeping index 1.
  QTest::mouseClick(dialog.FileList()->viewport(), Qt::LeftButton, {}, at.center());
  QTest::mouseDClick(dialog.FileList()->viewport(), Qt::LeftButton, {}, at.center());
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.SelectedIndex(), 1);
}

TEST(ConversionDialog, EachButtonGivesItsChoice) {
  // Each case pairs a button getter, called through a member pointer, with the choice that button
  // must set. A fresh dialog per case keeps one click from carrying over into the next.
  const struct {
    QPushButton* (TConvDlg::*button)() const;
    ConversionChoice choice;
  } cases[] = {{&TConvDlg::ReplaceButton, ConversionChoice::ReplaceSource},
               {&TConvDlg::AddButton, ConversionChoice::AddToList},
               {&TConvDlg::NothingButton, ConversionChoice::DoNothing}};
  for (const auto& c : cases) {
    TConvDlg dialog("Conversion successfully finished!",
                    "What do you want to do with the new project archive?");
    (dialog.*c.button)()->click();
    EXPECT_EQ(dialog.Choice(), c.choice);
  }
}

TEST(AboutBox, ShowsTheBuildsValues) {
  TAboutForm about;
  EXPECT_EQ(about.ProductName(), "Corvane");
  EXPECT_TRUE(about.Version().contains(QString::fromStdString(ThisBuild().fileVersion)));
  // Three dots mean four dot-separated parts. The window caption must begin with the product name
  // followed by that same version.
  EXPECT_EQ(QString::fromStdString(ThisBuild().fileVersion).count('.'), 3) << "four parts";
  for (const QString& text : {about.ProductName(), about.Version(), about.Copyright(), about.Url()})
    EXPECT_FALSE(text.contains("???")) << text.toStdString();
  EXPECT_EQ(MainWindowCaption().rfind("Corvane (version " + ThisBuild().fileVersion + ", ", 0), 0u);
}

// Each prompt asked from a worker thread, answered through the dialog hook on the GUI thread.
TEST(GuiPrompts, WorkerQuestionsWaitForTheUsersAnswer) {
  // GuiPrompts is bound to the window, and the script holds one entry per dialog the worker's
  // questions show, in the order asked. The list must be used up by the end.
  QWidget window;
  GuiPrompts prompts(&window);
  DialogScript script(prompts);
  script.answers = {
      Click("Continue?", QMessageBox::No),
      {"",
       [](QDialog* d) {
         auto* auth = qobject_cast<TAuthenticationForm*>(d);
         ASSERT_NE(auth, nullptr);
         EXPECT_EQ(auth->UserName(), "service") << "filled with the caller's text";
         auth->PasswordEdit()->setText("pw");
         auth->OkButton()->click();
       }},
      {"",
       [](QDialog* d) {
         auto* select = qobject_cast<TSelectFileForm*>(d);
         ASSERT_NE(select, nullptr);
         select->FileList()->setCurrentRow(2);
         select->DoneButton()->click();
       }},
      {"", [](QDialog* d) { qobject_cast<TConvDlg*>(d)->AddButton()->click(); }},
      {"", [](QDialog* d) { d->reject(); }},
  };
  // Each result starts at a value the worker must overwrite. saved starts as "untouched", so a
  // nullopt afterwards proves AskSaveBackup really returned nothing.
  PromptAnswer answer = PromptAnswer::Closed;
  bool confirmed = false;
  std::string user = "service", password;
  std::optional<std::size_t> selected;
  ConversionChoice choice = ConversionChoice::DoNothing;
  std::optional<std::string> saved = "untouched";
  bool done = false;
  // The worker asks five questions in a row, and each one waits for its dialog to be answered on
  // the GUI thread.
  std::thread worker([&] {
    answer = prompts.Ask("Continue?", "Warning", PromptIcon::Warning, PromptButtons::YesNo, PromptAnswer::No);
    confirmed = prompts.AskCredentials(nullptr, user, password);
    selected = prompts.SelectFile("Select", {"a", "b", "c"});
    choice = prompts.AskConversionOutcome("Conversion successfully finished!", "What?");
    saved = prompts.AskSaveBackup("B.zip", QDir::currentPath().toStdString() + "/");
    done = true;
  });
  // The GUI thread keeps handling events until the worker sets done, and only then joins. Joining
  // first would stop the event handling that the worker's questions wait on.
  ASSERT_TRUE(ProcessUntil([&] { return done; }));
  worker.join();
  EXPECT_EQ(answer, PromptAnswer::No);
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(password, "pw");
  EXPECT_EQ(selected, 2u);
  EXPECT_EQ(choice, ConversionChoice::AddToList);
  // The last script entry rejects the save dialog, and AskSaveBackup reports that as nullopt.
  EXPECT_EQ(saved, std::nullopt) << "a canceled save dialog";
  EXPECT_TRUE(script.answers.empty());
}

}  // namespace
}  // namespace corvane::test
