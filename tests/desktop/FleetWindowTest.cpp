// Several controllers in the window against one simulator on 127.0.0.1 (a port per controller):
// tiles that stay, a selection of several, and the fleet run it starts with its window, records,
// passwords and cancel.
#include <gtest/gtest.h>

#include <QAction>
#include <QMessageBox>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "SimSupport.h"
#include "WindowFixture.h"
#include "app/desktop/DeviceTableModel.h"
#include "app/desktop/FleetStartDialog.h"
#include "app/desktop/FleetWindow.h"
#include "jobs/JobRecord.h"
#include "plant/Inventory.h"
#include "projects/KeloProject.h"
#include "protocol/SynZebLinkL1.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Reads a whole file as bytes. A file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Parses one JSON value per line. json::parse throws on any line that is not JSON, a blank line
// included, which fails the test.
std::vector<json> JsonLines(const std::string& path) {
  std::vector<json> lines;
  std::istringstream in(ReadAll(path));
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

// The named example's first controller, once per entry of `names`, each on its own card.
struct Plant {
  std::vector<std::string> names;
  std::vector<std::string> examples;
};

// Adds to WindowFixture a simulator that holds several controllers. Its helpers add each
// controller through the search field, select every tile, run a backup to its end and check the
// archives it made.
class FleetWindowScenario : public WindowFixture {
 protected:
  // Controllers "PLC1".. of the given examples, each with a card whose ID.TXT names it.
  void StartControllers(const std::vector<std::string>& examples) {
    // Each example file is read on its own, and only its first controller is kept, renamed PLC1,
    // PLC2 and so on by position. Several copies of one example thus become distinct controllers
    // in one simulator config.
    plcsim::SimulatorConfig config;
    for (std::size_t i = 0; i < examples.size(); ++i) {
      plcsim::SimulatorConfig one;
      std::string error;
      ASSERT_TRUE(plcsim::ReadConfigFile(ExamplePath(examples[i]), one, error)) << error;
      plcsim::ControllerConfig c = one.controllers.at(0);
      c.name = "PLC" + std::to_string(i + 1);
      c.cardFolder = scratch + "cards/" + c.name;
      fs::create_directories(*c.cardFolder);
      // Each ID.TXT names its controller and is padded with 200 × (i + 1) x's: 200 for PLC1, 400
      // for PLC2. Every card's contents differ, so ExpectArchiveOf can tell which controller an
      // archive came from.
      std::ofstream(*c.cardFolder + "/ID.TXT") << "controller " << c.name << "\n"
                                               << std::string(200 * (i + 1), 'x');
      config.controllers.push_back(c);
    }
    sim = StartSimulator(config);
    ASSERT_TRUE(sim);
  }

  // The Add button with the controller's port in the settings.
  void Add(std::size_t controller) {
    window->PortEdit()->setText(QString::number(sim->Port(controller)));
    window->SearchEdit()->setText("127.0.0.1");
    ASSERT_TRUE(window->SearchAddButton()->isEnabled());
    window->SearchAddButton()->click();
    window->Host().WaitIdle();
    QApplication::processEvents();
  }

  void AddAll() {
    // One tile per controller holds only if no Add replaced a tile that an earlier Add made.
    for (std::size_t i = 0; i < sim->ControllerCount(); ++i) Add(i);
    ASSERT_EQ(window->Tiles().size(), sim->ControllerCount());
  }

  void SelectAll() {
    // The action must exist under this object name and carry the platform's Select All shortcut.
    // Triggering it selects every tile.
    QAction* selectAll = window->findChild<QAction*>("SelectAllTilesAction");
    ASSERT_NE(selectAll, nullptr);
    EXPECT_EQ(selectAll->shortcut(), QKeySequence(QKeySequence::SelectAll));
    selectAll->trigger();
  }

  // Runs the toolbar's Backup on the selection to its end.
  FleetWindow* BackUpSelection() {
    // Returns null when the click opened no fleet window. Otherwise it waits for the host and the
    // event queue, so the caller reads the window after the run has gone idle.
    window->Button(Command::Backup)->click();
    FleetWindow* fleet = window->LatestFleetWindow();
    if (!fleet) return nullptr;
    EXPECT_TRUE(fleet->isVisible());
    window->Host().WaitIdle();
    QApplication::processEvents();
    return fleet;
  }

  std::string RunFolder() const {
    std::set<std::string> runs;
    // directory_iterator throws if the Fleet folder does not exist. The set orders the paths, so
    // the greatest one by string order is returned with "/" appended, or an empty string when
    // there is none.
    for (const auto& e : fs::directory_iterator(state.dataFolder + "Fleet")) runs.insert(e.path().string());
    return runs.empty() ? std::string() : *runs.rbegin() + "/";
  }

  // The archive holds this controller's card file, byte for byte.
  void ExpectArchiveOf(const std::string& archive, std::size_t controller) {
    // Each controller's archive extracts into its own folder under x/, so two archives checked in
    // one test never mix files.
    const std::string into = scratch + "x/" + std::to_string(controller) + "/";
    TKeloProject project(scratch);
    project.SetFileName(archive);
    ASSERT_TRUE(project.ExtractTo(into, nullptr)) << archive;
    std::string found;
    // ID.TXT is looked for at any depth in the extracted tree. If it appears more than once, the
    // last match wins.
    for (const auto& e : fs::recursive_directory_iterator(into))
      if (e.path().filename() == "ID.TXT") found = e.path().string();
    ASSERT_FALSE(found.empty()) << archive;
    // Controllers are counted from zero and card names from one, so controller 0 is compared with
    // PLC1's card.
    EXPECT_EQ(ReadAll(found), ReadAll(scratch + "cards/PLC" + std::to_string(controller + 1) + "/ID.TXT"));
  }

  std::unique_ptr<plcsim::Simulator> sim;
};

TEST_F(FleetWindowScenario, AddKeepsEveryControllerOnceAndSearchStillClears) {
  StartControllers({"series-k.json", "series-k.json"});
  Open();
  Add(0);
  Add(1);
  ASSERT_EQ(window->Tiles().size(), 2u) << "the second Add keeps the first tile";
  const std::vector<TDevice*> before = window->Tiles();
  // Finding the second controller again must return the very same tile pointers, so no tile is
  // rebuilt or added.
  Add(1);
  EXPECT_EQ(window->Tiles(), before) << "a controller found again keeps its one tile";

  // Ctrl+Enter in the field adds as the button does.
  window->PortEdit()->setText(QString::number(sim->Port(0)));
  // Ctrl+Return with port 0 in the field adds the first controller again, which must also leave
  // the tiles unchanged.
  QTest::keyClick(window->SearchEdit(), Qt::Key_Return, Qt::ControlModifier);
  window->Host().WaitIdle();
  EXPECT_EQ(window->Tiles(), before);
  EXPECT_NE(before[0]->y(), before[1]->y()) << "one below the other";

  // The plain search leaves a single tile, the one found on port 0, which was set last. Clear then
  // removes that tile.
  window->SearchButton()->click();
  window->Host().WaitIdle();
  EXPECT_EQ(window->Tiles().size(), 1u) << "the search that clears first stays as it was";
  window->ClearToolButtonClick();
  EXPECT_TRUE(window->Tiles().empty());
}

TEST_F(FleetWindowScenario, CtrlAndShiftClicksSelectSeveralTiles) {
  StartControllers({"series-k.json", "series-k.json", "series-k.json"});
  Open();
  AddAll();
  const std::vector<TDevice*> tiles = window->Tiles();
  // Every click lands at (100, 100) inside the tile. Ctrl-clicking tiles 0 and 2 adds each one to
  // the selection without a connection.
  QTest::mouseClick(tiles[0], Qt::LeftButton, Qt::ControlModifier, QPoint(100, 100));
  QTest::mouseClick(tiles[2], Qt::LeftButton, Qt::ControlModifier, QPoint(100, 100));
  EXPECT_EQ(window->SelectedTiles(), (std::vector<TDevice*>{tiles[0], tiles[2]}));
  EXPECT_FALSE(window->Host().Busy()) << "a Ctrl click connects nothing";
  EXPECT_TRUE(Enabled(Command::Backup)) << "several tiles: the commands go to all of them";
  // A Ctrl-click on a selected tile takes it out again.
  QTest::mouseClick(tiles[2], Qt::LeftButton, Qt::ControlModifier, QPoint(100, 100));
  EXPECT_EQ(window->SelectedTiles(), (std::vector<TDevice*>{tiles[0]}));
  // Shift runs from the last clicked tile, 2, down to tile 1 and replaces the selection, so tile 0
  // drops out.
  QTest::mouseClick(tiles[1], Qt::LeftButton, Qt::ShiftModifier, QPoint(100, 100));
  EXPECT_EQ(window->SelectedTiles(), (std::vector<TDevice*>{tiles[1], tiles[2]}))
      << "Shift selects from the last clicked to this one";
  // With Ctrl as well, the range from tile 1 to tile 0 joins the selection, leaving all three
  // selected.
  QTest::mouseClick(tiles[0], Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, QPoint(100, 100));
  EXPECT_EQ(window->SelectedTiles(), tiles) << "with Ctrl as well, the range is added";

  // A plain click selects and connects that one tile alone.
  QTest::mouseClick(tiles[1], Qt::LeftButton, {}, QPoint(100, 100));
  // The plain click connects its tile, so the host is waited on before SelectedDevice is compared
  // with that tile's model.
  window->Host().WaitIdle();
  QApplication::processEvents();
  EXPECT_EQ(window->SelectedTiles(), (std::vector<TDevice*>{tiles[1]}));
  EXPECT_EQ(window->SelectedDevice(), &tiles[1]->Model());
}

TEST_F(FleetWindowScenario, ATileIsReachedOnThePortItAnsweredOn) {
  // Two controllers behind one address; after Add the port field shows the second one's port.
  StartControllers({"series-k.json", "series-k.json"});
  Open();
  AddAll();
  // TileAt finds a tile by address and port.
  TDevice* first = window->TileAt("127.0.0.1", sim->Port(0));
  ASSERT_NE(first, nullptr);
  // After AddAll, the port field still holds the port of the last controller added.
  ASSERT_EQ(window->PortEdit()->text(), QString::number(sim->Port(1)));
  // Clicking the first tile sets the port field back to that tile's own port.
  QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(100, 100));
  window->Host().WaitIdle();
  QApplication::processEvents();
  EXPECT_EQ(window->PortEdit()->text(), QString::number(sim->Port(0)));
  script->answers = {{"", [](QDialog* dialog) { dialog->reject(); }}};  // the archive stays in Backup/
  window->Button(Command::Backup)->click();
  window->Host().WaitIdle();
  QApplication::processEvents();
  // The last job record belongs to this backup. Its archive must hold PLC1's card, which shows the
  // backup reached the clicked tile's port rather than the one left in the field before.
  const std::vector<json> records = JsonLines(state.dataFolder + kJobRecordFile);
  ASSERT_FALSE(records.empty());
  const json& backup = records.back();
  ASSERT_EQ(backup["outcome"], "succeeded") << backup.dump();
  ExpectArchiveOf(backup["archive"]["path"], 0);
}

TEST_F(FleetWindowScenario, ThreeSelectedTilesBackUpAsOneFleetRun) {
  StartControllers({"series-k.json", "series-k.json", "series-k.json"});
  Open();
  AddAll();
  SelectAll();
  ASSERT_EQ(window->SelectedTiles().size(), 3u);
  ASSERT_TRUE(Enabled(Command::Backup));
  FleetWindow* fleet = BackUpSelection();
  ASSERT_NE(fleet, nullptr);
  // The fleet backup shows no dialog at all. The single backup in the test above showed one.
  EXPECT_TRUE(script->shown.empty()) << "a backup asks nothing";
  EXPECT_FALSE(fleet->Running());
  EXPECT_TRUE(fleet->Headline().contains("every controller succeeded")) << fleet->Headline().toStdString();
  ASSERT_EQ(fleet->Table()->topLevelItemCount(), 3);
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(fleet->Table()->topLevelItem(row)->text(FleetWindow::kState), "done");

  const std::string runFolder = RunFolder();
  // The summary names the controller count, the done and failed counts, and the path of
  // summary.csv in the run folder.
  EXPECT_TRUE(fleet->SummaryText().contains("Fleet run of 3 controllers: done 3, failed 0"))
      << fleet->SummaryText().toStdString();
  EXPECT_TRUE(fleet->SummaryText().contains(QString::fromStdString(runFolder + "summary.csv")));
  EXPECT_TRUE(fs::exists(runFolder + "summary.csv"));
  // results.jsonl holds one line per controller.
  const std::vector<json> results = JsonLines(runFolder + "results.jsonl");
  ASSERT_EQ(results.size(), 3u);
  std::set<std::string> archives;
  for (const json& line : results) {
    SCOPED_TRACE(line.dump());
    EXPECT_EQ(line["status"], "succeeded");
    const int port = line["port"];
    std::size_t controller = 0;
    while (controller < 3 && sim->Port(controller) != port) ++controller;
    ASSERT_LT(controller, 3u);
    const std::string archive = line["archive"]["path"];
    archives.insert(archive);
    ExpectArchiveOf(archive, controller);
  }
  // Three distinct archive paths mean no controller's archive replaced another's.
  EXPECT_EQ(archives.size(), 3u);
  const std::vector<json> records = JsonLines(state.dataFolder + kJobRecordFile);
  ASSERT_EQ(records.size(), 3u) << "each controller's job is recorded as a console job is";
  for (const json& record : records) EXPECT_EQ(record["outcome"], "succeeded") << record.dump();

  // Each row opens its controller's log.
  QDialog* log = fleet->OpenLog(0);
  // The log dialog's text widget is found by its object name and must contain the backup's
  // "ARCHIVING BACKUP" line.
  ASSERT_NE(log, nullptr);
  auto* text = log->findChild<QPlainTextEdit*>("FleetLogText");
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->toPlainText().contains("ARCHIVING BACKUP")) << text->toPlainText().toStdString();
  log->close();
}

// Lines selected in the device table select their tiles: two of three back up as one fleet run,
// each under the name the plant inventory gives it.
TEST_F(FleetWindowScenario, TwoLinesSelectedInTheTableBackUpAsOneFleetRunUnderThePlantsNames) {
  StartControllers({"series-k.json", "series-k.json", "series-k.json"});
  {
    // Rows named Press 1 and Press 2 sit at the ports of controllers 0 and 1. Controller 2 has no
    // row, so its line is "(not in plant)".
    plant::Inventory inventory(state.dataFolder);
    for (std::size_t i = 0; i < 2; ++i) {
      plant::NewController c;
      c.name = "Press " + std::to_string(i + 1);
      c.reach = {"127.0.0.1", sim->Port(i), "", ""};
      inventory.Add(c, 1'700'000'000);
    }
  }
  Open();
  AddAll();
  window->TableToggle()->click();
  QApplication::processEvents();
  QTableView* table = window->DeviceTable();
  ASSERT_EQ(table->model()->rowCount(), 3);
  // Ascending by name puts "(not in plant)" first, because '(' sorts before 'P'. Rows 1 and 2 are
  // therefore Press 1 and Press 2.
  table->sortByColumn(DeviceTableModel::Name, Qt::AscendingOrder);
  table->selectionModel()->select(table->model()->index(1, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  table->selectionModel()->select(table->model()->index(2, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  ASSERT_EQ(window->SelectedTiles().size(), 2u);
  // The first line selected connected its controller meanwhile.
  window->Host().WaitIdle();
  QApplication::processEvents();
  // The selection must still hold two tiles after the first line's controller has connected.
  ASSERT_EQ(window->SelectedTiles().size(), 2u);
  FleetWindow* fleet = BackUpSelection();
  ASSERT_NE(fleet, nullptr);
  EXPECT_TRUE(fleet->Headline().contains("every controller succeeded")) << fleet->Headline().toStdString();
  std::set<std::string> names;
  // Each result line carries the name the inventory gave its controller, not a name taken from the
  // controller itself.
  for (const json& line : JsonLines(RunFolder() + "results.jsonl"))
    names.insert(line["name"].get<std::string>());
  EXPECT_EQ(names, (std::set<std::string>{"Press 1", "Press 2"}));
}

TEST_F(FleetWindowScenario, AProtectedControllerIsAskedForOnceAndTheRunSucceeds) {
  StartControllers({"series-k.json", "series-l-password.json", "series-k.json"});
  Open();
  AddAll();
  // The password example's controller shows as locked once it is added.
  ASSERT_TRUE(window->Tiles()[1]->Model().Locked());
  SelectAll();
  // The only script entry fills the authentication form and clicks OK. Any other dialog fails the
  // cast check.
  script->answers = {{"", [](QDialog* dialog) {
                        auto* authentication = qobject_cast<TAuthenticationForm*>(dialog);
                        ASSERT_NE(authentication, nullptr) << "expected the authentication dialog";
                        authentication->SetFields("service", "orvex");
                        authentication->OkButton()->click();
                      }}};
  FleetWindow* fleet = BackUpSelection();
  ASSERT_NE(fleet, nullptr);
  EXPECT_TRUE(script->answers.empty());
  // Exactly one dialog was shown, for the one locked controller among the three.
  EXPECT_EQ(script->shown.size(), 1u) << "one question, for the one protected controller";
  const std::vector<json> results = JsonLines(RunFolder() + "results.jsonl");
  ASSERT_EQ(results.size(), 3u);
  for (const json& line : results) EXPECT_EQ(line["status"], "succeeded") << line.dump();
  // The password typed in the dialog never appears in results.jsonl.
  EXPECT_EQ(ReadAll(RunFolder() + "results.jsonl").find("orvex"), std::string::npos);
}

TEST_F(FleetWindowScenario, CancelStopsTheRunAndAControllerDoneStaysDone) {
  StartControllers({"series-k.json", "series-k.json", "series-k.json"});
  // The later controllers answer slowly and have much to read, so that the run is caught in them.
  for (std::size_t i = 1; i < 3; ++i) {
    auto& plc = sim->controller(i);
    // Controllers 1 and 2 get a 3 ms delay and thirty 2000-byte files each, which makes their
    // backups slow enough to be caught mid-run.
    plc.UpdateFaults([](plcsim::Faults& f) { f.delayMs = 3; });
    for (int n = 0; n < 30; ++n)
      std::ofstream(*plc.config().cardFolder + "/F" + std::to_string(n) + ".TXT") << std::string(2000, 'x');
  }
  // The run is set to one controller at a time before Open. With that setting, controller 0 can be
  // done while controller 1 is still being backed up and controller 2 has not started.
  StoreFleetParallel(1);
  Open();
  AddAll();
  SelectAll();
  window->Button(Command::Backup)->click();
  FleetWindow* fleet = window->LatestFleetWindow();
  ASSERT_NE(fleet, nullptr);
  ASSERT_TRUE(fleet->Running());
  // Cancel is pressed only once the first row reads done and the second reads "Creating
  // backup...".
  ASSERT_TRUE(ProcessUntil([&] {
    return fleet->Table()->topLevelItem(0)->text(FleetWindow::kState) == "done" &&
           fleet->Table()->topLevelItem(1)->text(FleetWindow::kState) == "Creating backup...";
  }));
  // Closed or escaped mid-run, the window would be gone with no way back: it stays and says why.
  for (const auto& leave :
       std::vector<std::function<void()>>{[&] { fleet->close(); }, [&] { fleet->reject(); }}) {
    // Each way of leaving must keep the window shown and open the FleetStillRunning box. Closing
    // the box and flushing deferred deletes removes it, so the second attempt must open a new box.
    leave();
    QApplication::processEvents();
    EXPECT_TRUE(fleet->isVisible());
    auto* box = fleet->findChild<QMessageBox*>("FleetStillRunning");
    ASSERT_NE(box, nullptr);
    box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(fleet->findChild<QMessageBox*>("FleetStillRunning"), nullptr);
  }
  // Cancel ends the run. Waiting for the host lets the controller in progress stop before the
  // results are read.
  fleet->CancelButton()->click();
  window->Host().WaitIdle();
  QApplication::processEvents();
  EXPECT_FALSE(fleet->Running());
  EXPECT_TRUE(fleet->Headline().contains("Canceled")) << fleet->Headline().toStdString();
  const std::vector<json> results = JsonLines(RunFolder() + "results.jsonl");
  ASSERT_EQ(results.size(), 3u);
  std::map<int, json> byPort;
  for (const json& line : results) byPort[line["port"].get<int>()] = line;
  // The controller that finished keeps its success and its archive. The one in progress reads
  // canceled, and the one never started reads canceled with the reason "not started (canceled)".
  EXPECT_EQ(byPort[sim->Port(0)]["status"], "succeeded");
  ExpectArchiveOf(byPort[sim->Port(0)]["archive"]["path"], 0);
  EXPECT_EQ(byPort[sim->Port(1)]["status"], "canceled");
  EXPECT_EQ(byPort[sim->Port(2)]["status"], "canceled");
  EXPECT_EQ(byPort[sim->Port(2)]["reason"], "not started (canceled)");
  EXPECT_FALSE(byPort[sim->Port(2)].contains("signal")) << "the Cancel button is no signal";
  EXPECT_EQ(fleet->Table()->topLevelItem(0)->text(FleetWindow::kState), "done");
  // Once the run has ended, close hides the window, unlike the attempts made mid-run.
  fleet->close();
  EXPECT_FALSE(fleet->isVisible()) << "an ended run's window closes";
}

// As the single Load asks first: Yes backs each controller up before its halt, and one whose backup
// fails is not halted while the others load.
TEST_F(FleetWindowScenario, ABulkLoadOffersTheBackupAndABackupThatFailsStopsBeforeTheHalt) {
  StartControllers({"series-k.json", "series-k.json"});
  // A read fault on //ID.TXT makes controller 1's backup fail.
  sim->controller(1).UpdateFaults([](plcsim::Faults& f) { f.failRead.push_back({"//ID.TXT", 0, -1}); });
  CopySample("ToLoad/DEMOLINE.zip");
  Open();
  AddAll();
  SelectAll();
  // The copied sample project is selected as the one to load.
  Select({"DEMOLINE.zip"});
  ASSERT_EQ(window->SelectedTiles().size(), 2u);
  ASSERT_TRUE(Enabled(Command::Load));
  // The one question shows the plan: each controller with its address, the project and the backup
  // first, which is on; a canary of one runs before the other.
  script->answers = {
      {"load on 2 controllers", [this](QDialog* dialog) {
         auto* start = qobject_cast<FleetStartDialog*>(dialog);
         ASSERT_NE(start, nullptr) << "expected the fleet's question";
         const QString question = start->findChild<QLabel*>("FleetStartQuestion")->text();
         EXPECT_TRUE(question.startsWith("Load the project into 2 controllers (DEMOLINE.zip): "))
             << question.toStdString();
         ASSERT_NE(start->BackupCheck(), nullptr);
         EXPECT_TRUE(start->BackupCheck()->isChecked()) << "the backup is on by default";
         QTreeWidget* plan = start->PlanTable();
         ASSERT_EQ(plan->topLevelItemCount(), 2);
         for (int i = 0; i < 2; ++i) {
           QTreeWidgetItem* row = plan->topLevelItem(i);
           EXPECT_TRUE(question.contains(row->text(FleetStartDialog::kController)));
           EXPECT_EQ(row->text(FleetStartDialog::kAddress).toStdString(),
                     "127.0.0.1:" + std::to_string(sim->Port(static_cast<std::size_t>(i))));
           EXPECT_EQ(row->text(FleetStartDialog::kProject), "DEMOLINE.zip");
           EXPECT_EQ(row->text(FleetStartDialog::kSteps), "back up, then load");
         }
         start->CanarySpin()->setValue(1);
         start->YesButton()->click();
       }}};
  window->Button(Command::Load)->click();
  FleetWindow* fleet = window->LatestFleetWindow();
  ASSERT_NE(fleet, nullptr);
  window->Host().WaitIdle();
  QApplication::processEvents();
  EXPECT_TRUE(script->answers.empty());
  // The summary mentions the canary chosen in the dialog.
  EXPECT_TRUE(fleet->SummaryText().contains("canary: ")) << fleet->SummaryText().toStdString();

  std::map<int, json> byPort;
  for (const json& line : JsonLines(RunFolder() + "results.jsonl")) byPort[line["port"].get<int>()] = line;
  ASSERT_EQ(byPort.size(), 2u);
  for (const auto& entry : byPort)
    EXPECT_EQ(entry.second["requested"]["steps"], json::array({"backup", "load"})) << entry.second.dump();
  const json& loaded = byPort[sim->Port(0)];
  EXPECT_EQ(loaded["status"], "succeeded") << loaded.dump();
  ASSERT_GE(loaded["steps"].size(), 2u) << loaded.dump();
  EXPECT_EQ(loaded["steps"][0]["step"], "backup") << loaded.dump();
  EXPECT_EQ(loaded["steps"][1]["step"], "load") << loaded.dump();
  ExpectArchiveOf(loaded["archive"]["path"], 0);
  // A halt among controller 0's commands shows it was loaded after its backup succeeded.
  const std::vector<uint16_t> commands = sim->controller(0).Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), kCommandHalt), commands.end())
      << "the first controller was loaded";

  const json& refused = byPort[sim->Port(1)];
  // The failed controller has just one step, the failed backup. It received no commands and is
  // still running.
  EXPECT_EQ(refused["status"], "failed") << refused.dump();
  ASSERT_EQ(refused["steps"].size(), 1u) << refused.dump();
  EXPECT_EQ(refused["steps"][0]["step"], "backup") << refused.dump();
  EXPECT_EQ(refused["steps"][0]["outcome"], "failed") << refused.dump();
  EXPECT_TRUE(sim->controller(1).Commands().empty()) << "no halt after a failed backup";
  EXPECT_TRUE(sim->controller(1).Running());
}

// No to the one question starts nothing.
TEST_F(FleetWindowScenario, ABulkFlashDeclinedWithoutABackupStartsNothing) {
  StartControllers({"series-k.json", "series-k.json"});
  Open();
  AddAll();
  SelectAll();
  // The dialog for "flash on 2 controllers" offers the backup checked, has no verify box and makes
  // No the default. Unchecking the backup changes the plan's steps to "flash" alone before No is
  // clicked.
  script->answers = {{"flash on 2 controllers", [](QDialog* dialog) {
                        auto* start = qobject_cast<FleetStartDialog*>(dialog);
                        ASSERT_NE(start, nullptr) << "expected the fleet's question";
                        EXPECT_TRUE(start->BackupCheck()->isChecked());
                        EXPECT_EQ(start->VerifyFailureBox(), nullptr) << "a flash has no verification";
                        EXPECT_TRUE(start->NoButton()->isDefault());
                        start->BackupCheck()->setChecked(false);
                        EXPECT_EQ(start->PlanTable()->topLevelItem(0)->text(FleetStartDialog::kSteps),
                                  "flash");
                        start->NoButton()->click();
                      }}};
  window->Button(Command::Flash)->click();
  window->Host().WaitIdle();
  QApplication::processEvents();
  EXPECT_TRUE(script->answers.empty());
  // Declining starts nothing: no fleet window, no Fleet folder and no command reaches either
  // controller.
  EXPECT_EQ(window->LatestFleetWindow(), nullptr);
  EXPECT_FALSE(fs::exists(state.dataFolder + "Fleet"));
  for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(sim->controller(i).Commands().empty());
}

}  // namespace
}  // namespace corvane::test
