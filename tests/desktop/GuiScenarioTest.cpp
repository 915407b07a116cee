// Whole commands through the window against the simulator on 127.0.0.1: search, select the tile,
// back up (saving the archive where the user chooses), load the backup answering its questions.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QTest>
#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>

#include "SimSupport.h"
#include "WindowFixture.h"
#include "app/AppSettings.h"
#include "app/desktop/TileTips.h"
#include "jobs/CommandLine.h"
#include "jobs/JobRecord.h"
#include "operations/LoadCommand.h"
#include "plcsim/LineServers.h"

namespace corvane::test {
namespace {

// The window against one simulated controller whose memory card is a scratch folder.
struct GuiScenario : WindowFixture {
  // The lambda redirects the card folder only when the example's configuration already gives the
  // controller one, pointing it at the scratch "card" folder. Any files a test writes there before
  // this call are therefore on the simulated card from the start.
  std::unique_ptr<plcsim::Simulator> StartWithCard(const char* example) {
    return StartExampleSimulator(example, [this](plcsim::ControllerConfig& c) {
      if (c.cardFolder) c.cardFolder = scratch + "card";
    });
  }
  // Clicks and waits until the operation it started has ended and the window shows its end.
  void ClickAndWait(QAbstractButton* button) {
    // Click first, then block until the host reports idle, then run the event loop once. Without
    // that last step, queued signals from the operation's end would not have reached the window's
    // widgets when the caller inspects them.
    button->click();
    window->Host().WaitIdle();
    QApplication::processEvents();
  }
};

// The data folder's JOBS.JSONL, a record per line.
std::vector<nlohmann::json> JobRecords(const std::string& dataFolder) {
  // A missing file leaves the stream failed, so the result is simply empty. Every line must be
  // complete JSON, because nlohmann::json::parse throws on a blank or partial line.
  std::ifstream in(dataFolder + kJobRecordFile);
  std::vector<nlohmann::json> records;
  for (std::string line; std::getline(in, line);) records.push_back(nlohmann::json::parse(line));
  return records;
}

// One controller of series-k.json at `address` on `port` (0: one the system chooses).
std::unique_ptr<plcsim::Simulator> StartAt(const std::string& address, uint16_t port) {
  // The example configuration is read only to get a controller definition; address and port are
  // then overridden for the single controller kept.
  plcsim::SimulatorConfig config;
  std::string error;
  if (!plcsim::ReadConfigFile(ExamplePath("series-k.json"), config, error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  // Keeping only the first controller means exactly one server binds, at the requested address.
  config.controllers.resize(1);
  config.controllers[0].bindAddress = address;
  config.controllers[0].port = port;
  // FromConfig and Start both report through `error`. ADD_FAILURE is non-fatal, so the nullptr
  // return is what lets the caller's ASSERT_TRUE stop the test.
  auto sim = plcsim::Simulator::FromConfig(config, error);
  if (!sim || !sim->Start(error)) {
    ADD_FAILURE() << "simulator did not start at " << address << ": " << error;
    return nullptr;
  }
  return sim;
}

// The port goes in before the address, and both before the click, because the search reads the
// fields when it starts. The ASSERTs here return only from this helper, and the calling test keeps
// running after a failure.
void Search(TCorvaneForm& window, uint16_t port) {
  window.PortEdit()->setText(QString::number(port));
  window.SearchEdit()->setText("127.0.0.1");
  // The button is enabled only for text the window accepts as an address, as the
  // zero-padded-address test below checks.
  ASSERT_TRUE(window.SearchButton()->isEnabled());
  window.SearchButton()->click();
  window.Host().WaitIdle();
  // A search for one address must yield exactly one tile; the later helpers always use
  // Tiles().front().
  ASSERT_EQ(window.Tiles().size(), 1u);
  // The tile can become visible only after further queued events, so the loop is spun until it is,
  // rather than checked once.
  ASSERT_TRUE(ProcessUntil([&] { return window.Tiles().front()->isVisible(); }));
}

// The click lands at (100, 100) in the tile's own coordinates, which assumes the tile is at least
// that large. The click connects and selects, so the helper waits for the host and flushes events
// as ClickAndWait does.
void ClickTile(TCorvaneForm& window) {
  TDevice* tile = window.Tiles().front();
  QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(100, 100));
  window.Host().WaitIdle();
  QApplication::processEvents();
}

TEST_F(GuiScenario, SearchBackupAndLoadTheBackup) {
  // The card contents are written before the simulator starts, so the controller's card holds a
  // config file and a log subfolder for the backup to take.
  std::filesystem::create_directories(scratch + "card/LOG");
  std::ofstream(scratch + "card/CONFIG.INI") << "[plant]\nline=3\n";
  std::ofstream(scratch + "card/LOG/A.LOG") << "started\n";
  auto sim = StartWithCard("series-k.json");
  ASSERT_TRUE(sim);
  Open();
  Search(*window, sim->Port(0));
  EXPECT_EQ(window->Tiles().front()->CpuCaption(), "CPU-K64");
  // Only the tile click below selects the controller; the search alone leaves the per-device
  // commands disabled.
  EXPECT_FALSE(Enabled(Command::Backup)) << "nothing is selected after a search";

  ClickTile(*window);
  ASSERT_NE(window->SelectedDevice(), nullptr);
  EXPECT_EQ(window->Tiles().front()->ProgramCaption(), "PUMPSTATION");
  for (const Command command : {Command::Backup, Command::SetRtc, Command::Flash, Command::Restart})
    EXPECT_TRUE(Enabled(command));
  // Load needs both a selected device and a selected project, and the project list has no
  // selection yet.
  EXPECT_FALSE(Enabled(Command::Load)) << "no project is selected";

  const std::string saved = scratch + "saved-backup.zip";
  // The answers are consumed in order by the dialogs as they appear; here the single save dialog
  // receives the chosen path.
  script->answers = {SaveAs(saved)};
  window->Button(Command::Backup)->click();
  // This is checked between the click and WaitIdle, while the backup is still running.
  EXPECT_FALSE(Enabled(Command::Scan)) << "other commands wait while an operation runs";
  window->Host().WaitIdle();
  QApplication::processEvents();
  // An emptied answer list shows the save dialog was actually shown and answered.
  EXPECT_TRUE(script->answers.empty());
  EXPECT_TRUE(window->Progress().isVisible());
  EXPECT_EQ(window->Progress().StateCaption(), "Done.");
  ASSERT_TRUE(std::filesystem::exists(saved));
  QTreeWidgetItem* item = Item("saved-backup.zip");
  ASSERT_NE(item, nullptr) << "the backup is listed";
  EXPECT_EQ(window->Progress().OutcomeText().toStdString(), "The backup is saved as " + saved + ".");
  // The outcome folder is reported without a trailing separator, while `scratch` ends with one,
  // hence the appended "/".
  EXPECT_EQ(window->Progress().OutcomeFolder().toStdString() + "/", scratch);
  EXPECT_FALSE(window->Progress().OpenFolderButton()->isHidden());

  // The selection is cleared first so that the new backup is the only selected project when Load's
  // enablement is checked.
  window->ProjectList()->clearSelection();
  item->setSelected(true);
  ASSERT_TRUE(Enabled(Command::Load));
  // The answers follow the order of the load's questions: decline the backup-first offer, continue
  // anyway, accept the halt, and decline the EEPROM question. A different order would leave
  // answers unconsumed.
  script->answers = {
      Click(kBackupFirstQuestion, QMessageBox::No),
      Click("Continue anyway?", QMessageBox::Yes),
      Click("will be set to HALT state", QMessageBox::Yes),
      Click("EEPROM memory of the PLC is disabled", QMessageBox::No),
  };
  ClickAndWait(window->Button(Command::Load));
  EXPECT_TRUE(script->answers.empty()) << "left unasked: " << script->answers.size();
  EXPECT_EQ(window->Progress().StateCaption(), "Done.");
  const QString log = window->Progress().LogLines().join("\n");
  EXPECT_TRUE(log.contains("PROCESS FINISHED"));
  EXPECT_FALSE(log.contains(kErrorOccurred)) << log.toStdString();
  EXPECT_FALSE(log.contains(kOperationCanceled));
  // The load drops the connection while it works; a non-null selection afterwards shows the window
  // reconnected to the same tile.
  EXPECT_NE(window->SelectedDevice(), nullptr) << "the tile is reconnected after the load";
  EXPECT_TRUE(window->Progress().OutcomeText().startsWith(
      "The project saved-backup.zip is loaded and verified part by "
      "part: all "))
      << window->Progress().OutcomeText().toStdString();

  // Closing the progress window ends the log session into LOGFILE.TXT.
  window->Progress().CancelButton()->click();
  // The file is read right after the click, so this relies on the session's end being written
  // before click() returns.
  std::ifstream logFile(scratch + "LOGFILE.TXT");
  const std::string written((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  EXPECT_NE(written.find("END OF LOG SESSION"), std::string::npos);
}

TEST_F(GuiScenario, SavingABackupAddsTheExtensionAndKeepingItsNameAsksNothing) {
  auto sim = StartWithCard("series-k.json");
  ASSERT_TRUE(sim);
  Open();
  Search(*window, sim->Port(0));
  ClickTile(*window);

  // A name typed without an extension gets ".zip", so the archive is listed as a project.
  script->answers = {SaveAs(scratch + "plant")};
  // The backup is written to the typed path with ".zip" appended, and the project list picks it up
  // by that name.
  ClickAndWait(window->Button(Command::Backup));
  EXPECT_TRUE(std::filesystem::exists(scratch + "plant.zip"));
  EXPECT_NE(Item("plant.zip"), nullptr);

  // The dialog opens on the archive where it is and says so; Save with that name moves nothing and
  // asks nothing more (no "replace?" for the file itself).
  std::string offered, note;
  // This answer inspects the file dialog instead of typing a name: it records the path offered and
  // the note label, then accepts unchanged.
  script->answers = {{"", [&](QDialog* dialog) {
                        auto* files = qobject_cast<QFileDialog*>(dialog);
                        ASSERT_NE(files, nullptr);
                        // value(0) yields an empty string when nothing is selected, which then
                        // fails the path checks below rather than crashing.
                        offered = files->selectedFiles().value(0).toStdString();
                        // The label is looked up by object name; if it is absent, `note` stays
                        // empty and the find check fails with the empty text shown.
                        if (auto* label = files->findChild<QLabel*>("AlreadySavedLabel"))
                          note = label->text().toStdString();
                        // Accepting through the meta-object keeps the path the dialog already
                        // holds, which is the "keep its name" case.
                        QMetaObject::invokeMethod(files, "accept");
                      }}};
  ClickAndWait(window->Button(Command::Backup));
  EXPECT_TRUE(script->answers.empty());
  // The offered file sits in the data folder's Backup folder, where the backup was already written
  // before the dialog opened. Accepting it therefore leaves it in place.
  EXPECT_EQ(std::filesystem::path(offered).parent_path(), std::filesystem::path(state.dataFolder + "Backup"));
  EXPECT_TRUE(std::filesystem::exists(offered)) << "kept where it was saved";
  EXPECT_NE(note.find("already saved as " + std::filesystem::path(offered).filename().string()),
            std::string::npos)
      << note;
  EXPECT_EQ(window->Progress().OutcomeText().toStdString(), "The backup is saved as " + offered + ".");
}

TEST_F(GuiScenario, AProjectDroppedOnATileShowsTheRestartItPresets) {
  auto sim = StartWithCard("series-k.json");
  ASSERT_TRUE(sim);
  Open();
  Search(*window, sim->Port(0));
  ClickTile(*window);
  QToolButton* restart = window->Button(Command::Restart);
  // Before any load, the restart button offers COLD.
  ASSERT_EQ(restart->text(), "COLD restart");

  const std::string saved = scratch + "with-registers.zip";
  script->answers = {SaveAs(saved)};
  ClickAndWait(window->Button(Command::Backup));
  auto* item = Item("with-registers.zip");
  ASSERT_NE(item, nullptr);
  window->ProjectList()->clearSelection();
  item->setSelected(true);

  // A backup holds the remanent registers, so the load presets a HOT restart; the button must show
  // it, since its next click sends it.
  script->answers = {
      Click(kBackupFirstQuestion, QMessageBox::No),
      Click("Continue anyway?", QMessageBox::Yes),
      Click("will be set to HALT state", QMessageBox::Yes),
      Click("EEPROM memory of the PLC is disabled", QMessageBox::No),
  };
  TDevice* tile = window->Tiles().front();
  // Emitting the tile's signal directly stands in for a real drag and drop, with no mouse events
  // involved.
  emit tile->ProjectDropped(tile);
  window->Host().WaitIdle();
  QApplication::processEvents();
  EXPECT_TRUE(script->answers.empty()) << "left unasked: " << script->answers.size();
  EXPECT_EQ(window->Progress().StateCaption(), "Done.");
  // The same button object is checked, so its caption has changed in place after the load.
  EXPECT_EQ(restart->text(), "HOT restart");

  // The progress window is closed first so that the restart runs as a fresh operation whose log is
  // read afterwards.
  window->Progress().CancelButton()->click();
  ClickAndWait(restart);
  EXPECT_TRUE(window->Progress().LogLines().join("\n").contains("HOT RESTARTING PLC"))
      << window->Progress().LogLines().join("\n").toStdString();
}

// The last line of the data folder's job records.
nlohmann::json LastWindowRecord(const std::string& dataFolder) {
  // Only the last parsed line is kept. A missing or empty file yields a null value, so the field
  // comparisons in the test fail instead of throwing.
  std::ifstream in(dataFolder + "JOBS.JSONL");
  nlohmann::json last;
  for (std::string line; std::getline(in, line);) last = nlohmann::json::parse(line);
  return last;
}

// A load leaves the controller halted until someone restarts it: its ending is not the green of a
// finished job, and the record says so; the restart ends in green again.
TEST_F(GuiScenario, ALoadEndsInTheWarningColourUntilTheRestart) {
  CopySample("ToLoad/DEMOLINE.zip");
  auto sim = StartWithCard("series-k.json");
  ASSERT_TRUE(sim);
  Open();
  Search(*window, sim->Port(0));
  ClickTile(*window);
  // DEMOLINE.zip was copied in by CopySample above, so it is in the project list to select.
  Select({"DEMOLINE.zip"});
  script->answers = {
      Click(kBackupFirstQuestion, QMessageBox::No),
      Click("Continue anyway?", QMessageBox::Yes),
      Click("will be set to HALT state", QMessageBox::Yes),
      Click("EEPROM memory of the PLC is disabled", QMessageBox::No),
  };
  ClickAndWait(window->Button(Command::Load));
  ASSERT_TRUE(script->answers.empty()) << "left unasked: " << script->answers.size();
  const TProgressForm& progress = window->Progress();
  EXPECT_EQ(progress.StateCaption(), "Done.");
  // The halted ending uses its own picture key; after the restart the same form shows "DONE"
  // instead.
  EXPECT_EQ(progress.PictureKey(), "DONE_HALTED");
  EXPECT_TRUE(progress.CurrentMessageShown());
  EXPECT_EQ(progress.CurrentMessage(), "THE PLC IS LEFT HALTED: IT RUNS AGAIN ONLY WHEN RESTARTED");
  EXPECT_TRUE(
      progress.LogLines().last().endsWith("THE PLC IS LEFT HALTED: IT RUNS AGAIN ONLY WHEN RESTARTED"))
      << progress.LogLines().last().toStdString();
  // The simulator confirms the controller itself is stopped, not only the window's report of it.
  EXPECT_FALSE(sim->controller(0).Running());
  EXPECT_EQ(LastWindowRecord(state.dataFolder)["controllerLeft"], "halted");

  window->Progress().CancelButton()->click();
  ClickAndWait(window->Button(Command::Restart));
  EXPECT_TRUE(sim->controller(0).Running());
  // `progress` refers to the window's single progress form, which the restart reuses, so it now
  // shows the restart's ending.
  EXPECT_EQ(progress.PictureKey(), "DONE");
  EXPECT_FALSE(progress.ControllerLeftShown());
  EXPECT_EQ(LastWindowRecord(state.dataFolder)["controllerLeft"], "running");
}

TEST_F(GuiScenario, AControllerWithoutProgramCannotBeFlashedOrRestarted) {
  auto sim = StartWithCard("series-a-noprog.json");
  ASSERT_TRUE(sim);
  Open();
  Search(*window, sim->Port(0));
  ClickTile(*window);
  TDevice* tile = window->Tiles().front();
  // The example's controller reports no program, and the tile's caption, tip and run-state icon
  // all reflect that.
  EXPECT_EQ(tile->ProgramCaption(), "NOPROG");
  EXPECT_EQ(SplitTip(tile->IconTip(IconSlot::Program)).text, "No program loaded");
  EXPECT_EQ(tile->IconPictureName(IconSlot::RunState), "HALTED24");
  // Backup stays available for such a controller, while Flash and Restart, which need a program,
  // are not.
  EXPECT_TRUE(Enabled(Command::Backup));
  EXPECT_FALSE(Enabled(Command::Flash));
  EXPECT_FALSE(Enabled(Command::Restart));
}

// Fills the authentication dialog and confirms it.
DialogAnswer LogIn(const char* user, const char* password) {
  // The lambda stores the raw pointers, so the strings must outlive the answer; the string
  // literals passed by the test do.
  return {"", [user, password](QDialog* dialog) {
            auto* authentication = qobject_cast<TAuthenticationForm*>(dialog);
            // This ASSERT returns only from the lambda, and the test then fails on the remaining
            // checks.
            ASSERT_NE(authentication, nullptr) << "expected the authentication dialog";
            authentication->SetFields(user, password);
            authentication->OkButton()->click();
          }};
}

TEST_F(GuiScenario, APasswordProtectedControllerAsksForCredentials) {
  auto sim = StartWithCard("series-l-password.json");
  ASSERT_TRUE(sim);
  Open();
  Search(*window, sim->Port(0));
  // The reference stays valid only while the tile exists; after ClearToolButtonClick removes the
  // tiles, it must not be used.
  DeviceModel& model = window->Tiles().front()->Model();
  EXPECT_TRUE(model.Locked());

  // Canceled: locked, connectable, not selected.
  script->answers = {{"", [](QDialog* dialog) { dialog->reject(); }}};
  ClickTile(*window);
  EXPECT_TRUE(model.Locked());
  EXPECT_TRUE(model.Connectable());
  EXPECT_FALSE(model.Highlighted());
  EXPECT_FALSE(Enabled(Command::Backup));

  // Refused: the error box, still connectable and not selected.
  script->answers = {LogIn("service", "wrong"),
                     Click("Access denied!\nInvalid username or password.", QMessageBox::Ok)};
  ClickTile(*window);
  EXPECT_TRUE(script->answers.empty());
  EXPECT_TRUE(model.Connectable());
  EXPECT_FALSE(model.Highlighted());

  // Granted: selected, and the locked icon stays on.
  script->answers = {LogIn("service", "orvex")};
  ClickTile(*window);
  EXPECT_TRUE(model.Highlighted());
  EXPECT_TRUE(model.Locked());
  EXPECT_TRUE(Enabled(Command::Backup));
  // Clearing removes every tile, which also drops the selection and with it the device commands.
  window->ClearToolButtonClick();
  EXPECT_TRUE(window->Tiles().empty());
  EXPECT_FALSE(Enabled(Command::Backup));
}

TEST_F(GuiScenario, DroppingAProjectOnATileSelectsItAndStartsTheLoad) {
  CopySample("ToLoad/DEMOLINE.zip");
  auto sim = StartWithCard("series-k.json");
  ASSERT_TRUE(sim);
  Open();
  Search(*window, sim->Port(0));
  Select({"DEMOLINE.zip"});
  TDevice* tile = window->Tiles().front();
  // Dragging over a tile selects it without starting any host operation, which is why Busy() is
  // false right after.
  emit tile->ProjectDragOver(tile);
  EXPECT_TRUE(tile->Model().Highlighted()) << "dragging over a tile selects it at once";
  EXPECT_FALSE(window->Host().Busy()) << "without reconnecting";

  // Abort on the first load question ends the load at once. Consuming this answer shows the drop
  // reached the load's questions.
  script->answers = {Click(kBackupFirstQuestion, QMessageBox::Abort)};
  emit tile->ProjectDropped(tile);
  window->Host().WaitIdle();
  EXPECT_TRUE(script->answers.empty()) << "the drop reconnected and started the Load command";
  EXPECT_TRUE(tile->Model().Highlighted());
  EXPECT_TRUE(Enabled(Command::Load));
}

TEST_F(GuiScenario, ACommandLineJobRunsFromTheWindow) {
  auto sim = StartWithCard("series-k.json");
  ASSERT_TRUE(sim);
  Open();
  // The arguments are given as a list, as a command line would be split; the job runs inside the
  // window rather than headless.
  const JobSettings job = ParseCommandLine(
      {"/IP", "127.0.0.1", "/PORT", std::to_string(sim->Port(0)), "/BACKUP", "/DONOTTERMINATE"},
      std::nullopt);
  bool finished = false;
  // The connection is made before RunJob so that a JobFinished emitted during the run is not
  // missed.
  QObject::connect(window.get(), &TCorvaneForm::JobFinished, [&] { finished = true; });
  window->RunJob(job);
  ASSERT_TRUE(ProcessUntil([&] { return finished; }));
  EXPECT_FALSE(window->JobTerminates()) << "/DONOTTERMINATE keeps the window open";
  // `shown` records every dialog that appeared, so emptiness means no question at all was raised.
  EXPECT_TRUE(script->shown.empty()) << "a job without /QUERIES asks nothing";
  ASSERT_EQ(window->Tiles().size(), 1u);
  EXPECT_TRUE(window->Tiles().front()->isVisible()) << "the job's controller is shown as a tile";
  EXPECT_EQ(window->PortEdit()->text().toStdString(), std::to_string(sim->Port(0)))
      << "/PORT shows in the field";
  EXPECT_EQ(window->Progress().StateCaption(), "Done.");
  bool listed = false;
  // The backup's file name starts with the controller's program name followed by an underscore, so
  // only the prefix is matched.
  for (int i = 0; i < window->ProjectList()->topLevelItemCount(); ++i)
    listed = listed || window->ProjectList()->topLevelItem(i)->text(0).startsWith("PUMPSTATION_");
  EXPECT_TRUE(listed) << "the backup appears in the project list";

  // Recorded as every other job is, as the window's.
  const std::vector<nlohmann::json> records = JobRecords(state.dataFolder);
  // The job's own search and connect add no records of their own: exactly one line is expected.
  ASSERT_EQ(records.size(), 1u);
  const nlohmann::json& record = records[0];
  EXPECT_EQ(record["origin"], "window") << record.dump();
  EXPECT_EQ(record["outcome"], "succeeded") << record.dump();
  EXPECT_EQ(record["exitCode"], 0) << record.dump();
  EXPECT_EQ(record["requested"]["steps"], nlohmann::json::array({"backup"})) << record.dump();
  EXPECT_EQ(record["requested"]["addresses"], nlohmann::json::array({"127.0.0.1"})) << record.dump();
  EXPECT_TRUE(record["archive"]["path"].get<std::string>().find("PUMPSTATION_") != std::string::npos)
      << record.dump();
  EXPECT_FALSE(record["logLines"].empty()) << record.dump();
}

TEST_F(GuiScenario, AZeroPaddedAddressReachesTheControllerItNamesInDecimal) {
  // Two controllers on one port: read as octal, "010" would be the one at 127.0.0.8.
  auto eight = StartAt("127.0.0.8", 0);
  ASSERT_TRUE(eight);
  // Both simulators share one port, so only the address decides which controller answers.
  auto ten = StartAt("127.0.0.10", eight->Port(0));
  ASSERT_TRUE(ten);
  Open();
  window->SearchEdit()->setText("127.000.000.010");
  EXPECT_TRUE(window->SearchButton()->isEnabled());
  const JobSettings job = ParseCommandLine(
      {"/IP", "127.000.000.010", "/PORT", std::to_string(eight->Port(0)), "/SETRTC", "/DONOTTERMINATE"},
      std::nullopt);
  // The command-line parser accepts the zero-padded form without a value error.
  ASSERT_TRUE(job.valueErrors.empty());
  bool finished = false;
  QObject::connect(window.get(), &TCorvaneForm::JobFinished, [&] { finished = true; });
  window->RunJob(job);
  ASSERT_TRUE(ProcessUntil([&] { return finished; }));
  EXPECT_EQ(window->Progress().StateCaption(), "Done.");
  EXPECT_TRUE(eight->Requests().empty()) << "the controller at 127.0.0.8 was asked";
  EXPECT_FALSE(ten->Requests().empty());
  ASSERT_EQ(window->Tiles().size(), 1u);
  // The tile shows the address without its leading zeros.
  EXPECT_EQ(window->Tiles().front()->Model().AddressText(), "127.0.0.10");

  // Forms only the C library reads as numbers are no address at all.
  for (const char* text : {"127.1", "0x7f.0.0.1", "127.0.0.256"}) {
    window->SearchEdit()->setText(text);
    EXPECT_FALSE(window->SearchButton()->isEnabled()) << text;
  }
}

TEST_F(GuiScenario, NothingAtTheAddressSaysSo) {
  // A port nobody listens on: the search ends with its message and no tile.
  auto sim = StartExampleSimulator("series-k.json");
  ASSERT_TRUE(sim);
  const uint16_t unused = sim->Port(0);
  sim.reset();
  Open();
  // The timeout is set before the click because the failed search lasts until that timeout runs
  // out.
  window->TimeoutEdit()->setText("500");
  window->PortEdit()->setText(QString::number(unused));
  window->SearchEdit()->setText("127.0.0.1");
  // The search reports failure through a message box, which must be answered for the search to
  // end.
  script->answers = {Click("Device not found.", QMessageBox::Ok)};
  window->SearchButton()->click();
  window->Host().WaitIdle();
  EXPECT_TRUE(window->Tiles().empty());
  EXPECT_TRUE(script->answers.empty());
}

// The Settings page's channel: on a serial line (the simulator's pseudo-terminal) Search needs no
// address and finds the controller on the line; the choice is stored, and going back to UDP drops
// the line's tile, whose commands would otherwise take the other way.
TEST_F(GuiScenario, ASerialLineChosenOnTheSettingsPageFindsItsControllerWithoutAnAddress) {
  auto sim = StartWithCard("series-k.json");
  ASSERT_TRUE(sim);
  // The counter is shared and atomic so that the server's callback, which holds its own copy of
  // the pointer, can update it while the test reads it.
  auto served = std::make_shared<std::atomic<int>>(0);
  plcsim::SerialServer line(sim->controller(0), [served](const plcsim::RequestRecord&) { ++*served; });
  std::string error;
  ASSERT_TRUE(line.Start(error)) << error;
  Open();
  auto* kind = window->findChild<QComboBox*>("ChannelCombo");
  auto* com = window->findChild<QLineEdit*>("ChannelComEdit");
  ASSERT_NE(kind, nullptr);
  ASSERT_NE(com, nullptr);
  // setCurrentText does not emit activated, since Qt emits that signal only on user interaction;
  // the test emits it itself so the window reacts as to a user's choice.
  auto choose = [&](const char* word) {
    kind->setCurrentText(word);
    emit kind->activated(kind->currentIndex());
    window->Host().WaitIdle();
    QApplication::processEvents();
  };
  // The device path is entered before SERIAL is chosen, so the stored channel already holds it.
  com->setText(QString::fromStdString(line.DevicePath()));
  choose("SERIAL");
  EXPECT_FALSE(window->SearchEdit()->isEnabled());
  ASSERT_TRUE(window->SearchButton()->isEnabled()) << "on a line there is no address to type";
  window->SearchButton()->click();
  window->Host().WaitIdle();
  ASSERT_EQ(window->Tiles().size(), 1u);
  ASSERT_TRUE(ProcessUntil([&] { return window->Tiles().front()->isVisible(); }));
  EXPECT_EQ(window->Tiles().front()->CpuCaption(), "CPU-K64");
  EXPECT_EQ(window->Tiles().front()->Model().AddressText(), line.DevicePath());
  EXPECT_EQ(window->Tiles().front()->ProgramCaption(), "PUMPSTATION");
  // The counter only rises for requests that came through the serial server, so a positive count
  // shows identification used the line.
  EXPECT_GT(served->load(), 0) << "the identification went another way";
  EXPECT_EQ(StoredChannel().name, ChannelName::Serial);
  EXPECT_EQ(StoredChannel().com, line.DevicePath());

  // Switching back to UDP drops the tile found on the line and re-enables the address field.
  choose("UDP");
  EXPECT_TRUE(window->Tiles().empty());
  EXPECT_TRUE(window->SearchEdit()->isEnabled());
  EXPECT_EQ(StoredChannel().name, ChannelName::Udp);
}

}  // namespace
}  // namespace corvane::test
