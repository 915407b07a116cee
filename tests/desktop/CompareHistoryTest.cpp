// The window's comparison and history against the simulator on 127.0.0.1: a card file changed since
// the latest backup shows as "differs" with the verdict and the report saves as JSON; the History
// page lists the console's and the window's jobs, skips a line that is no record, filters, and
// opens a record's log and its archive's folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <fstream>
#include <nlohmann/json.hpp>

#include "SimSupport.h"
#include "WindowFixture.h"
#include "app/desktop/CompareReportWindow.h"
#include "app/desktop/HistoryPage.h"
#include "jobs/CommandLine.h"
#include "jobs/ConsoleJob.h"
#include "jobs/JobRecord.h"

namespace corvane::test {
namespace {

using CompareAndHistory = WindowFixture;

// Types the port and address, searches, waits for the single tile and clicks it to select a
// device. It asserts inside a void helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
// the test when it fails.
void SearchAndConnect(TCorvaneForm& window, uint16_t port) {
  window.PortEdit()->setText(QString::number(port));
  window.SearchEdit()->setText("127.0.0.1");
  window.SearchButton()->click();
  window.Host().WaitIdle();
  ASSERT_EQ(window.Tiles().size(), 1u);
  // The click only lands on a tile that is shown, so the helper waits for the tile to become
  // visible first.
  ASSERT_TRUE(ProcessUntil([&] { return window.Tiles().front()->isVisible(); }));
  QTest::mouseClick(window.Tiles().front(), Qt::LeftButton, {}, QPoint(100, 100));
  window.Host().WaitIdle();
  QApplication::processEvents();
  ASSERT_NE(window.SelectedDevice(), nullptr);
}

// Clicks the command's button, waits for the host to finish the job, then lets the window process
// the events the job posted.
void RunCommand(TCorvaneForm& window, Command command) {
  window.Button(command)->click();
  window.Host().WaitIdle();
  QApplication::processEvents();
}

TEST_F(CompareAndHistory, ACardFileChangedSinceTheLatestBackupDiffers) {
  // The card folder gets two files; only CONFIG.INI is rewritten after the backup, so it alone
  // differs.
  std::filesystem::create_directories(scratch + "card/LOG");
  std::ofstream(scratch + "card/CONFIG.INI") << "[plant]\nline=3\n";
  std::ofstream(scratch + "card/LOG/A.LOG") << "started\n";
  auto sim = StartExampleSimulator("series-k.json", [this](plcsim::ControllerConfig& c) {
    // Only a controller configured with a card folder is pointed at the scratch copy.
    if (c.cardFolder) c.cardFolder = scratch + "card";
  });
  ASSERT_TRUE(sim);
  Open();
  ASSERT_NO_FATAL_FAILURE(SearchAndConnect(*window, sim->Port(0)));
  ASSERT_TRUE(Enabled(Command::Compare));
  script->answers = {{"", [](QDialog* dialog) { dialog->reject(); }}};  // the archive stays in Backup/
  RunCommand(*window, Command::Backup);
  ASSERT_EQ(window->Progress().StateCaption(), "Done.");

  // The text keeps its length and changes one character: in "[plant]\nline=3\n" the '3' is at
  // offset 13 (7 bytes of "[plant]", the newline, then "line="), which is the first difference
  // expected below.
  std::ofstream(scratch + "card/CONFIG.INI") << "[plant]\nline=4\n";
  script->answers = {{"", [](QDialog* dialog) {
                        auto* latest = dialog->findChild<QRadioButton*>("CompareWithLatestBackup");
                        ASSERT_NE(latest, nullptr);
                        EXPECT_TRUE(latest->isEnabled());
                        EXPECT_TRUE(latest->isChecked()) << "without a selected project, the latest backup";
                        dialog->accept();
                      }}};
  RunCommand(*window, Command::Compare);
  // An empty list shows that the dialog was shown and answered.
  EXPECT_TRUE(script->answers.empty());
  CompareReportWindow* report = window->LastCompareReport();
  ASSERT_NE(report, nullptr);
  EXPECT_TRUE(report->isVisible());
  // One differing part, CONFIG.INI; the program and the log file match the backup.
  EXPECT_TRUE(report->Verdict().startsWith("VERDICT: DIFFERS IN 1 PART")) << report->Verdict().toStdString();
  const struct {
    const char* part;
    const char* status;
    const char* firstDifference;
  } rows[] = {{"program", "same", ""}, {"//CONFIG.INI", "differs", "13"}, {"//LOG/A.LOG", "same", ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.part);
    QTreeWidgetItem* item = report->Row(row.part);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(kStatusColumn), row.status);
    EXPECT_EQ(item->text(kDifferenceColumn), row.firstDifference);
  }
  // The first word of the program name read back matches the start of the archive name checked
  // below.
  EXPECT_EQ(report->Row("program")->text(kSecondProgramColumn).split(' ').front(), "PUMPSTATION");

  const std::string saved = scratch + "report.json";
  script->answers = {SaveAs(saved)};
  report->SaveButton()->click();
  // The saved JSON carries the verdict in lower case and the count of differing parts.
  const auto json = nlohmann::json::parse(ReadText(saved));
  EXPECT_EQ(json["verdict"], "differs");
  EXPECT_EQ(json["differingParts"], 1);

  // Both commands are jobs of the history, the newest first.
  ASSERT_TRUE(ProcessUntil(
      [&] { return !window->History()->Reading() && window->History()->VisibleRows().size() == 2; }));
  // Newest first: the compare job is row 0 and the backup is row 1.
  const QList<QTreeWidgetItem*> jobs = window->History()->VisibleRows();
  EXPECT_EQ(jobs[0]->text(kStepsColumn), "compare");
  EXPECT_EQ(jobs[0]->text(kOutcomeColumn), "differs");
  EXPECT_EQ(jobs[1]->text(kStepsColumn), "backup");
  EXPECT_EQ(jobs[1]->text(kOutcomeColumn), "succeeded");
  EXPECT_TRUE(jobs[1]->text(kArchiveColumn).startsWith("PUMPSTATION_"));
  EXPECT_EQ(jobs[1]->text(kControllerColumn), "127.0.0.1");
}

TEST_F(CompareAndHistory, ChangedRegistersDecideTheVerdictOnlyWhenCounted) {
  auto sim = StartExampleSimulator("series-k.json", [this](plcsim::ControllerConfig& c) {
    if (c.cardFolder) c.cardFolder = scratch + "card";
  });
  ASSERT_TRUE(sim);
  Open();
  ASSERT_NO_FATAL_FAILURE(SearchAndConnect(*window, sim->Port(0)));
  script->answers = {{"", [](QDialog* dialog) { dialog->reject(); }}};  // the archive stays in Backup/
  RunCommand(*window, Command::Backup);
  ASSERT_EQ(window->Progress().StateCaption(), "Done.");
  // Writes two bytes at offset 0 of area 3 after the backup, so the registers differ from it in
  // both passes.
  ASSERT_TRUE(sim->controller(0).PokeArea(3, 0, {0x12, 0x34}));

  // When not counted, the register difference shows as "differs (not counted)" and the verdict
  // stays SAME; when counted, it becomes the one differing part.
  for (const bool counted : {false, true}) {
    SCOPED_TRACE(counted ? "counted" : "not counted");
    script->answers = {{"", [counted](QDialog* dialog) {
                          auto* count = dialog->findChild<QCheckBox*>("CompareCountsData");
                          ASSERT_NE(count, nullptr);
                          // The box must start unchecked on each pass, even after the previous
                          // pass checked it.
                          EXPECT_FALSE(count->isChecked()) << "off unless asked for";
                          count->setChecked(counted);
                          dialog->accept();
                        }}};
    RunCommand(*window, Command::Compare);
    CompareReportWindow* report = window->LastCompareReport();
    ASSERT_NE(report, nullptr);
    QTreeWidgetItem* registers = report->Row("registers");
    ASSERT_NE(registers, nullptr);
    if (counted) {
      EXPECT_TRUE(report->Verdict().startsWith("VERDICT: DIFFERS IN 1 PART"))
          << report->Verdict().toStdString();
      EXPECT_EQ(registers->text(kStatusColumn), "differs");
    } else {
      EXPECT_EQ(report->Verdict(), "VERDICT: SAME");
      EXPECT_EQ(registers->text(kStatusColumn), "differs (not counted)");
    }
    const auto records = ReadText(state.dataFolder + kJobRecordFile);
    // Takes the last line of the record file by searching for a newline before the final one: for
    // "a\nb\n", size is 4, rfind('\n', 2) finds 1, and the substring from 2 is "b\n".
    const auto last = nlohmann::json::parse(records.substr(records.rfind('\n', records.size() - 2) + 1));
    EXPECT_EQ(last["requested"]["compareData"], counted) << last.dump();
  }
}

TEST_F(CompareAndHistory, TheHistoryListsConsoleAndWindowJobsAndSkipsALineThatIsNoRecord) {
  auto sim = StartExampleSimulator("series-k.json", [this](plcsim::ControllerConfig& c) {
    if (c.cardFolder) c.cardFolder = scratch + "card";
  });
  ASSERT_TRUE(sim);
  const std::string port = std::to_string(sim->Port(0));
  // The console backup writes the first record. Then a broken line and a failed record for another
  // controller are appended by hand.
  ASSERT_EQ(
      RunConsoleJob(
          ParseCommandLine({"/CONSOLE", "/IP", "127.0.0.1", "/PORT", port, "/BACKUP"}, std::nullopt), state),
      0);
  const std::string records = state.dataFolder + kJobRecordFile;
  // The JSON value is not valid, so this line is no record; the page skips it and its note counts
  // one such line.
  std::ofstream(records, std::ios::app) << "{\"started\": broken\n";
  std::string error;
  ASSERT_TRUE(AppendJsonLine(records,
                             {{"started", "2020-01-01T00:00:00Z"},
                              {"controller", {{"address", "127.0.0.9"}}},
                              {"steps", {{{"step", "clock"}, {"outcome", "failed"}}}},
                              {"outcome", "failed"}},
                             error))
      << error;

  Open();
  ASSERT_NO_FATAL_FAILURE(SearchAndConnect(*window, sim->Port(0)));
  // The window's clock job adds the third record, which is the newest.
  RunCommand(*window, Command::SetRtc);
  HistoryPage* history = window->History();
  ASSERT_TRUE(ProcessUntil([&] { return history->VisibleRows().size() == 3; }));
  QList<QTreeWidgetItem*> jobs = history->VisibleRows();
  EXPECT_EQ(jobs[0]->text(kStepsColumn), "clock");
  EXPECT_EQ(jobs[0]->text(kOutcomeColumn), "succeeded");
  EXPECT_EQ(jobs[1]->text(kStepsColumn), "backup");
  // The time column's tooltip marks a job the console ran.
  EXPECT_TRUE(jobs[1]->toolTip(kTimeColumn).endsWith("(console)"));
  EXPECT_EQ(jobs[2]->text(kControllerColumn), "127.0.0.9");
  EXPECT_TRUE(history->Note()->text().contains("1 line(s)")) << history->Note()->text().toStdString();

  const struct {
    const char* controller;
    const char* outcome;
    int rows;
  } filters[] = {{nullptr, "failed", 1},
                 {"127.0.0.1", nullptr, 2},
                 {"127.0.0.9", "succeeded", 0},
                 {nullptr, nullptr, 3}};
  for (const auto& filter : filters) {
    history->ControllerFilter()->setCurrentIndex(
        filter.controller ? history->ControllerFilter()->findText(filter.controller) : 0);
    history->OutcomeFilter()->setCurrentIndex(
        filter.outcome ? history->OutcomeFilter()->findText(filter.outcome) : 0);
    EXPECT_EQ(history->VisibleRows().size(), filter.rows)
        << (filter.controller ? filter.controller : "-") << " " << (filter.outcome ? filter.outcome : "-");
  }

  // The console's backup: its log lines, and its archive's folder.
  QUrl opened;
  // Records the URL instead of opening it, so the folder the button asks for can be checked.
  window->SetUrlOpener([&opened](const QUrl& url) {
    opened = url;
    return true;
  });
  script->answers = {{"", [](QDialog* dialog) {
                        auto* log = dialog->findChild<QPlainTextEdit*>("JobLog");
                        ASSERT_NE(log, nullptr);
                        EXPECT_TRUE(log->toPlainText().contains("CREATING BACKUP"))
                            << log->toPlainText().toStdString();
                        auto* open = dialog->findChild<QPushButton*>("OpenArchiveFolderButton");
                        ASSERT_NE(open, nullptr);
                        open->click();
                        dialog->reject();
                      }}};
  // jobs[1] is the console's backup; its dialog must show the backup's log and open its archive's
  // folder.
  history->OpenRecord(jobs[1]);
  EXPECT_TRUE(script->answers.empty());
  // The archive stayed in the data folder's Backup folder; canonical resolves both paths, so
  // differences in their spelling do not matter.
  EXPECT_EQ(std::filesystem::canonical(opened.toLocalFile().toStdString()),
            std::filesystem::canonical(state.dataFolder + "Backup"));

  // The file is read off the window thread; a refresh asked for during a reading follows it, so the
  // record written between the two is shown.
  history->Refresh();
  ASSERT_TRUE(AppendJsonLine(records,
                             {{"started", "2030-01-01T00:00:00Z"},
                              {"controller", {{"address", "127.0.0.10"}}},
                              {"steps", {{{"step", "restart"}, {"outcome", "succeeded"}}}},
                              {"outcome", "succeeded"}},
                             error))
      << error;
  // This refresh may be asked for while the first one is still reading; it runs after that
  // reading, so the record appended in between is shown.
  history->Refresh();
  ASSERT_TRUE(ProcessUntil([&] { return !history->Reading() && history->VisibleRows().size() == 4; }));
  // The appended record has the latest start, so it sorts first.
  EXPECT_EQ(history->VisibleRows()[0]->text(kControllerColumn), "127.0.0.10");
}

}  // namespace
}  // namespace corvane::test
