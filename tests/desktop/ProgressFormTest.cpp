// The progress window as the runner's display: the state table, warnings, Details, Cancel and
// Close, and what it keeps in the settings.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <thread>

#include "GuiTestSupport.h"
#include "app/desktop/Pictures.h"
#include "app/desktop/ProgressForm.h"

namespace corvane::test {
namespace {

// Clears the settings, attaches the runner to the form, replaces its pause with one that returns
// at once, and points its log at a file in the current folder.
struct ProgressFixture : testing::Test {
  void SetUp() override {
    ClearSettings();
    form.SetRunner(&runner);
    runner.SetPause([](int) {});
    runner.SetLogFilePath(logPath);
  }
  // Changes made on another thread arrive queued, in order.
  void FromWorker(const std::function<void()>& change) {
    // Running the change on a real thread and joining it leaves its updates queued; processEvents
    // then delivers them to the form in order before the checks.
    std::thread worker(change);
    worker.join();
    QApplication::processEvents();
  }
  std::string logPath = (QDir::currentPath() + "/progress-test-log.txt").toStdString();
  TProgressForm form;
  // Declared after form, so the form exists when the runner receives its address and outlives the
  // runner during destruction.
  OperationRunner runner{&form};
};

TEST_F(ProgressFixture, EveryStateShowsItsRowOfTheTable) {
  form.show();
  // Steps through the integer values from psBackup to psComparing, taking each one as a state and
  // comparing the form with that state's row of the table.
  for (uint32_t s = psBackup; s <= psComparing; ++s) {
    const auto state = static_cast<ProgressState>(s);
    const ProgressStateRow& row = StateRow(state);
    SCOPED_TRACE(row.picture);
    FromWorker([&] { runner.SetState(state); });
    EXPECT_EQ(form.StateCaption(), row.caption);
    EXPECT_EQ(form.PictureKey(), row.picture);
    EXPECT_TRUE(HasStatePicture(row.picture)) << "every state has a drawn picture";
    EXPECT_EQ(form.CancelButton()->text(), row.cancelCaption);
    EXPECT_EQ(form.CancelButton()->isEnabled(), row.cancelEnabled);
    EXPECT_EQ(form.CurrentMessageShown(), row.currentMessageShown);
  }
}

TEST_F(ProgressFixture, DoneWithWarningsSaysSo) {
  form.show();
  FromWorker([&] {
    runner.SetState(psLoading);
    // The log line, the warning and the finish all come before psDone, so the final state sees a
    // warning was recorded.
    runner.AddLogLine("Uploading", true);
    runner.AddWarning("memory card is almost full");
    runner.FinishProcess();
    runner.SetState(psDone);
  });
  EXPECT_EQ(form.StateCaption(), "Done.");
  EXPECT_TRUE(form.CurrentMessageShown());
  EXPECT_EQ(form.CurrentMessage(), kWithWarningsText);
  const QStringList lines = form.LogLines();
  EXPECT_TRUE(lines.join("\n").contains("***** WARNING: memory card is almost full *****"));
  // The form holds exactly the runner's lines, and the view has one row per line.
  EXPECT_EQ(lines.size(), static_cast<int>(runner.Lines().size()));
  EXPECT_EQ(form.LogView()->topLevelItemCount(), lines.size()) << "one log line per row of the view";
}

TEST_F(ProgressFixture, ExtendedLinesChangeInPlace) {
  form.show();
  FromWorker([&] {
    // AddLogLine returns the index of the new line; passing it as the third argument appends " Ok"
    // to that line instead of adding a row.
    const int line = runner.AddLogLine("Reading A.TXT");
    runner.AddLogLine("Reading B.TXT");
    runner.AddLogLine(" Ok", false, line);
  });
  ASSERT_EQ(form.LogLines().size(), 2);
  // LogLines keeps the thread and time prefix, hence endsWith; MessageAt gives the message part
  // alone.
  EXPECT_TRUE(form.LogLines()[0].endsWith("Reading A.TXT Ok"));
  EXPECT_EQ(form.LogView()->MessageAt(0), "Reading A.TXT Ok");
}

// The time is taken from before " >> " whether the date is ISO or dotted, and only the first " >>
// " splits, so "a >> b" stays whole; a line without a prefix becomes the whole message with an
// empty time.
TEST(LogTable, ShowsTimeAndMessageAndKeepsTheFullLine) {
  const struct {
    const char* line;
    const char* time;
    const char* message;
  } cases[] = {
      {"(Thread ID 00042) 2026-12-17 06:50:12 >> READING FILE //A.TXT Ok", "06:50:12",
       "READING FILE //A.TXT Ok"},
      {"(Thread ID 00001) 17.12.2026 6:50:12 >> a >> b", "6:50:12", "a >> b"},
      {"no prefix at all", "", "no prefix at all"},
      {"", "", ""},
  };
  TLogTable table;
  for (int row = 0; row < static_cast<int>(std::size(cases)); ++row) table.SetLine(row, cases[row].line);
  for (int row = 0; row < static_cast<int>(std::size(cases)); ++row) {
    SCOPED_TRACE(cases[row].line);
    EXPECT_EQ(table.topLevelItem(row)->text(0), cases[row].time);
    EXPECT_EQ(table.MessageAt(row), cases[row].message);
    EXPECT_EQ(table.Lines()[row], cases[row].line) << "copy and save keep the line as LOGFILE.TXT has it";
  }

  // Copy takes the selected rows, or everything when nothing is selected.
  table.CopyLines();
  // With nothing selected, all four lines are copied, each followed by a newline, the empty one
  // included, which gives four newlines.
  EXPECT_EQ(QApplication::clipboard()->text().count('\n'), static_cast<int>(std::size(cases)));
  table.topLevelItem(1)->setSelected(true);
  table.CopyLines();
  EXPECT_EQ(QApplication::clipboard()->text(), QString(cases[1].line) + "\n");

  const QString path = QDir::currentPath() + "/saved-log.txt";
  QString error;
  ASSERT_TRUE(table.SaveLines(path, error)) << error.toStdString();
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  // The saved file is the lines joined by newlines, with one final newline.
  EXPECT_EQ(QString::fromUtf8(saved.readAll()), table.Lines().join("\n") + "\n");
  // A folder that does not exist makes the save fail and fills error.
  EXPECT_FALSE(table.SaveLines(QDir::currentPath() + "/no/such/folder/log.txt", error));
  EXPECT_FALSE(error.isEmpty());
}

TEST_F(ProgressFixture, ManyFilesShowTheirCountAndTimeLeftOnTheBar) {
  form.show();
  FromWorker([&] {
    runner.SetProgressMax(200);
    runner.BeginFileCount();
    runner.SetProgressPosition(7);
  });
  // In file-count mode the bar shows position / max files; EndFileCount restores the plain
  // percentage format.
  EXPECT_EQ(form.ProgressBar()->format(), "7 / 200 files, time left not known yet");
  FromWorker([&] { runner.EndFileCount(); });
  EXPECT_EQ(form.ProgressBar()->format(), "%p%");
}

TEST_F(ProgressFixture, DetailsShowTheLogAtLeast300PixelsHigh) {
  form.show();
  form.DetailsButton()->click();
  QApplication::processEvents();
  EXPECT_TRUE(form.LogView()->isVisible());
  EXPECT_GE(form.LogView()->height(), kLogMinimumHeight);
  form.DetailsButton()->click();
  EXPECT_FALSE(form.LogView()->isVisible());
}

// Cancel is enabled by hand so that the click reaches its handler during psHalting; there it
// neither marks a cancel nor changes the state.
TEST_F(ProgressFixture, CancelIsIgnoredWhileHaltingAndHonouredWhileLoading) {
  form.show();
  FromWorker([&] { runner.SetState(psHalting); });
  form.CancelButton()->setEnabled(true);  // the table disables it; a click must still change nothing
  form.CancelButton()->click();
  QApplication::processEvents();
  EXPECT_FALSE(runner.CancelPending());
  EXPECT_EQ(runner.State(), psHalting);

  FromWorker([&] { runner.SetState(psLoading); });
  form.CancelButton()->click();
  QApplication::processEvents();
  EXPECT_TRUE(runner.CancelPending());
  EXPECT_EQ(form.StateCaption(), "Canceling...");
  EXPECT_TRUE(form.isVisible()) << "Cancel does not close a running operation's window";

  // Once the outcome is final, the same button closes the window instead of cancelling.
  FromWorker([&] { runner.ReportOutcome(psCanceled, kOperationCanceled); });
  form.CancelButton()->click();
  EXPECT_FALSE(form.isVisible()) << "in a final state the button closes";
}

TEST_F(ProgressFixture, ClosingEndsTheLogSessionAndKeepsTheGeometry) {
  // The old log is removed so that the checks see only this test's session.
  QFile::remove(QString::fromStdString(logPath));
  form.show();
  form.DetailsButton()->click();
  FromWorker([&] {
    runner.SetState(psBackup);
    runner.AddLogLine("BACKUP OF CPU-K64", true);
  });
  const QRect normal(40, 50, 600, 640);
  // The normal geometry is set before maximizing; the saved width and height are expected to be
  // this one, not the maximized size.
  form.setGeometry(normal);
  form.showMaximized();
  QApplication::processEvents();
  form.close();
  EXPECT_EQ(runner.State(), psCanceled) << "closed early: the running operation is told to stop";
  EXPECT_TRUE(runner.CancelPending());
  QFile log(QString::fromStdString(logPath));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString written = log.readAll();
  EXPECT_TRUE(written.contains("BACKUP OF CPU-K64"));
  EXPECT_TRUE(written.contains("END OF LOG SESSION"));

  auto settings = OpenUserSettings();
  // After showMaximized, the stored window state is expected to be 2.
  EXPECT_EQ(settings->value("ProgressForm_WindowState").toInt(), 2);
  EXPECT_EQ(settings->value("ProgressForm_Width").toInt(), normal.width());
  EXPECT_EQ(settings->value("ProgressForm_Height").toInt(), normal.height());
  EXPECT_TRUE(settings->value("ProgressForm_DetailsEnabled").toBool());

  // The next show restores Details.
  TProgressForm again;
  again.show();
  QApplication::processEvents();
  EXPECT_TRUE(again.DetailsButton()->isChecked());
  EXPECT_TRUE(again.LogView()->isVisible());
}

}  // namespace
}  // namespace corvane::test
