// Screenshots of the desktop for the README and for checking the pictures by eye: the main window
// with a selected tile, the progress window after a backup with Details open, the authentication
// dialog, the comparison's report, the History page, the tile of a controller without program, the
// device list with several tiles selected, the fleet window in the middle of a run and at its end,
// and the device table over the plant inventory and the controllers found.
// Runs against the simulator on 127.0.0.1. Usage: desktop_screenshots OUTPUT_FOLDER
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "GuiTestSupport.h"
#include "ScratchFolder.h"
#include "SimSupport.h"
#include "app/DataFolders.h"
#include "app/desktop/CompareReportWindow.h"
#include "app/desktop/CorvaneForm.h"
#include "app/desktop/DeviceTableModel.h"
#include "app/desktop/DeviceTile.h"
#include "app/desktop/FleetStartDialog.h"
#include "app/desktop/FleetWindow.h"
#include "app/desktop/HistoryPage.h"
#include "app/desktop/TipWindow.h"
#include "discovery/ControllerRequests.h"
#include "jobs/JobSteps.h"
#include "operations/LoadCommand.h"
#include "operations/UserPrompts.h"
#include "plant/Inventory.h"

namespace corvane::test {
namespace {

void Save(QWidget& widget, const std::string& path) {
  QApplication::processEvents();
  if (!widget.grab().save(QString::fromStdString(path)))
    std::fprintf(stderr, "could not write %s\n", path.c_str());
}

// The fleet window in the middle of a run, drawn from fixed rows so that the picture is the same
// each time.
void FleetMidRun(QWidget& parent, const std::string& out) {
  FleetWindow fleet(&parent);
  std::vector<FleetRow> rows(5);
  const char* names[] = {"PUMPSTATION", "PUMPSTATION (2)", "MIXER", "PACKING", "CONVEYOR"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].name = names[i];
    rows[i].where = "192.0.2." + std::to_string(21 + i) + ":61682";  // documentation addresses, shown only
  }
  rows[0].phase = RowPhase::Done;
  rows[0].result = "PUMPSTATION_20240314_090512.ZIP";
  rows[1].phase = RowPhase::Running;
  rows[1].state = "Creating backup...";
  rows[1].max = 40;
  rows[1].position = 17;
  rows[2].phase = RowPhase::Failed;
  rows[2].result = "no answer from 192.0.2.23 (time-out 500 ms)";
  rows[3].phase = RowPhase::Running;
  rows[3].state = "Connecting...";
  rows[4].phase = RowPhase::Waiting;
  std::vector<std::string> logs(rows.size());
  fleet.Start("Fleet run: backup of 5 controllers, 2 at a time",
              "/home/service/Corvane/Fleet/20240314_090500/", rows, logs, {});
  fleet.show();
  Save(fleet, out + "/fleet-window.png");
}

// The device table: the plant inventory's rows (two of them not found: greyed, with what their jobs
// left), and the four controllers found, the last of them not in the plant yet.
int DeviceTable(TCorvaneForm& window, const plcsim::Simulator& sim, const std::string& dataFolder,
                const std::string& out) {
  constexpr std::int64_t kMorning = 1'797'500'000;  // fixed times: the picture is the same each time
  plant::Inventory inventory(dataFolder);
  const struct {
    const char* name;
    const char* site;
    const char* tags;
    int controller;  // of the simulator; -1: a documentation address nobody answers at
    const char* address;
    const char* cpu;
    const char* outcome;
  } kRows[] = {
      {"Pump station 1", "North", "line1", 0, "127.0.0.1", "CPU-K64", "succeeded"},
      {"Mixer", "North", "line1", 1, "127.0.0.1", "CPU-A16", "differs"},
      {"Pump station 2", "North", "line2", 2, "127.0.0.1", "CPU-K64", "succeeded"},
      {"Packing", "South", "line3", -1, "192.0.2.40", "CPU-L128", "failed"},
      {"Conveyor", "South", "line3", -1, "192.0.2.41", "CPU-K64", "succeeded"},
  };
  for (const auto& one : kRows) {
    plant::NewController c;
    c.name = one.name;
    c.site = one.site;
    c.tags = {one.tags};
    c.reach.address = one.address;
    c.reach.port = one.controller >= 0 ? sim.Port(static_cast<std::size_t>(one.controller)) : 61682;
    const plant::ControllerRow row = inventory.Add(c, kMorning - 86400 * 30);
    plant::JobEntry job;
    job.started = kMorning - 3600 * (1 + one.controller);
    job.ended = job.started + 40;
    job.origin = "fleet";
    job.steps = "backup";
    job.outcome = one.outcome;
    job.backedUp = std::string(one.outcome) != "failed";
    job.programChanged = job.backedUp;
    job.seen = plant::Fingerprint{one.cpu, "", "6.4", ""};
    inventory.RecordJob(row.id, job);
  }
  window.TableToggle()->click();
  window.DeviceTable()->sortByColumn(DeviceTableModel::Site, Qt::AscendingOrder);
  window.DeviceTable()->clearSelection();
  const QSize size = window.size();
  window.resize(1400, 640);
  Save(window, out + "/device-table.png");
  window.resize(size);
  window.TableToggle()->click();
  return 0;
}

// The one question of a bulk Load: the run's plan and its choices.
void FleetLoadQuestion(QWidget& parent, const std::string& out) {
  FleetJob job;
  job.action = FindStep(kStepLoad);
  job.restart = true;
  job.restartKind = kRestartCold;
  const char* names[] = {"PUMPSTATION", "PUMPSTATION (2)", "MIXER", "PACKING", "CONVEYOR"};
  for (std::size_t i = 0; i < 5; ++i) {
    FleetController c;
    c.name = names[i];
    c.address = "192.0.2." + std::to_string(21 + i);  // documentation addresses, shown only
    c.port = 61682;
    c.project = "/home/service/Corvane/Projects/DEMOLINE.zip";
    job.controllers.push_back(c);
  }
  FleetStartDialog dialog(&parent, job,
                          "Load the project into 5 controllers (DEMOLINE.zip): PUMPSTATION, PUMPSTATION (2), "
                          "MIXER, PACKING, CONVEYOR? Each one is halted while it changes; a fleet run asks "
                          "nothing more.");
  dialog.show();
  Save(dialog, out + "/fleet-load-question.png");
}

// Four controllers added one by one, three of them selected, a fleet backup of them.
int DeviceListAndFleet(TCorvaneForm& window, const std::string& out, const std::string& scratch) {
  plcsim::SimulatorConfig config;
  for (const char* example :
       {"series-k.json", "series-a-noprog.json", "series-k.json", "series-l-password.json"}) {
    plcsim::SimulatorConfig one;
    std::string error;
    if (!plcsim::ReadConfigFile(ExamplePath(example), one, error)) return 1;
    plcsim::ControllerConfig c = one.controllers.at(0);
    c.name = "PLC" + std::to_string(config.controllers.size() + 1);
    c.cardFolder = scratch + "cards/" + c.name;
    std::filesystem::create_directories(*c.cardFolder);
    std::ofstream(*c.cardFolder + "/ID.TXT") << c.name << "\n";
    config.controllers.push_back(c);
  }
  auto sim = StartSimulator(config);
  if (!sim) return 1;
  window.ClearToolButtonClick();
  window.SearchEdit()->setText("127.0.0.1");
  for (std::size_t i = 0; i < sim->ControllerCount(); ++i) {
    window.PortEdit()->setText(QString::number(sim->Port(i)));
    window.SearchAddButton()->click();
    window.Host().WaitIdle();
  }
  if (window.Tiles().size() != 4) return 1;
  // A tile connects on the port of the settings (one port for all controllers, as on a site).
  window.PortEdit()->setText(QString::number(sim->Port(0)));
  QTest::mouseClick(window.Tiles()[0], Qt::LeftButton, {}, QPoint(100, 100));
  window.Host().WaitIdle();
  QTest::mouseClick(window.Tiles()[2], Qt::LeftButton, Qt::ShiftModifier, QPoint(100, 100));
  window.Host().WaitIdle();
  // Tall enough for the four tiles: three selected (the first connected), one not.
  const QSize size = window.size();
  window.resize(size.width(), 960);
  Save(window, out + "/device-list.png");
  window.resize(size);

  FleetMidRun(window, out);
  FleetLoadQuestion(window, out);

  // The end of a real run, to look at (its folder names the scratch folder).
  window.Button(Command::Backup)->click();
  window.Host().WaitIdle();
  if (!window.LatestFleetWindow()) return 1;
  Save(*window.LatestFleetWindow(), out + "/fleet-window-end.png");
  window.LatestFleetWindow()->close();
  return DeviceTable(window, *sim, scratch + "data/", out);
}

int Run(const std::string& out, const std::string& scratch) {
  std::filesystem::create_directories(out);
  StartUpState state;
  state.dataFolder = scratch + "data/";
  CreateDataFolders(state.dataFolder);
  std::filesystem::copy_file(CORVANE_SAMPLE_PROJECT, state.dataFolder + "ToLoad/DEMOLINE.zip");
  std::filesystem::create_directories(scratch + "card/LOG");
  std::ofstream(scratch + "card/CONFIG.INI") << "[plant]\nline=3\n";
  std::ofstream(scratch + "card/LOG/2026-12-01.LOG") << "started\n";
  std::ofstream(scratch + "card/LOG/2026-12-02.LOG") << "started\nstopped\n";
  auto sim = StartExampleSimulator("series-k.json", [&](plcsim::ControllerConfig& c) {
    if (c.cardFolder) c.cardFolder = scratch + "card";
  });
  if (!sim) return 1;
  ConnectionFields fields;
  TCorvaneForm window(state, fields);
  window.Runner().SetLogFilePath(scratch + "LOGFILE.TXT");
  DialogScript script(window.Prompts());
  window.show();
  window.PortEdit()->setText(QString::number(sim->Port(0)));
  window.SearchEdit()->setText("127.0.0.1");
  window.SearchButton()->click();
  window.Host().WaitIdle();
  if (window.Tiles().empty()) return 1;
  QTest::mouseClick(window.Tiles().front(), Qt::LeftButton, {}, QPoint(100, 100));
  window.Host().WaitIdle();
  window.ProjectList()->topLevelItem(0)->setSelected(true);
  Save(window, out + "/main-window.png");
  const QSize wide = window.size();
  window.resize(760, wide.height());
  QApplication::processEvents();
  Save(window, out + "/main-window-760.png");
  window.resize(wide);
  QApplication::processEvents();
  TipWindow::Instance().ShowTip(window.Tiles().front()->IconTip(IconSlot::Program), QPoint(100, 100));
  Save(TipWindow::Instance(), out + "/tile-tip.png");
  TipWindow::Instance().hide();

  script.answers = {SaveAs(scratch + "data/Backup/site-visit.zip")};
  window.Button(Command::Backup)->click();
  window.Host().WaitIdle();
  window.Progress().DetailsButton()->click();
  Save(window.Progress(), out + "/progress-backup-details.png");
  window.Progress().close();

  // The card changed since the backup: one file edited, one gone, one new.
  std::ofstream(scratch + "card/CONFIG.INI") << "[plant]\nline=4\n";
  std::filesystem::remove(scratch + "card/LOG/2026-12-01.LOG");
  std::ofstream(scratch + "card/LOG/2026-12-03.LOG") << "started\n";
  script.answers = {{"", [](QDialog* dialog) { dialog->accept(); }}};
  window.ProjectList()->clearSelection();
  window.Button(Command::Compare)->click();
  window.Host().WaitIdle();
  QApplication::processEvents();
  Save(window.Progress(), out + "/progress-after-compare.png");
  window.Progress().close();
  CompareReportWindow* report = window.LastCompareReport();
  if (report == nullptr) return 1;
  // The offscreen screen is 800 pixels wide; a technician's screen shows every column whole.
  int width = 0;
  for (int column = 0; column < report->Table()->columnCount(); ++column)
    width += report->Table()->header()->sectionSize(column);
  report->resize(width + 60, report->height());
  Save(*report, out + "/compare-report.png");
  window.LastCompareReport()->close();

  auto* pages = qobject_cast<QTabWidget*>(window.History()->parentWidget()->parentWidget());
  if (pages == nullptr) return 1;
  pages->setCurrentWidget(window.History());
  if (!ProcessUntil([&] { return !window.History()->Reading(); })) return 1;
  Save(window, out + "/history-page.png");
  pages->setCurrentIndex(0);

  // The questions before a load, about the selected controller; the halt is declined.
  const auto pictureAndClick = [&out](const char* name, QMessageBox::StandardButton button) {
    return DialogAnswer{"", [&out, name, button](QDialog* dialog) {
                          Save(*dialog, out + "/" + name);
                          if (auto* box = qobject_cast<QMessageBox*>(dialog)) box->button(button)->click();
                        }};
  };
  window.ProjectList()->clearSelection();
  window.ProjectList()->topLevelItem(0)->setSelected(true);
  script.answers = {pictureAndClick("question-backup-first.png", QMessageBox::No),
                    Click(kNoBackupQuestion, QMessageBox::Yes),
                    pictureAndClick("question-halt.png", QMessageBox::No)};
  window.Button(Command::Load)->click();
  window.Host().WaitIdle();
  QApplication::processEvents();
  window.Progress().close();

  TAuthenticationForm authentication(&window);
  const PromptTarget target = PromptTarget::Of(window.Tiles().front()->Model(), sim->Port(0));
  authentication.SetTarget(QString::fromStdString(target.controller), QString::fromStdString(target.program));
  authentication.SetFields("service", "");
  authentication.show();
  Save(authentication, out + "/authentication.png");
  authentication.hide();

  auto noProgram = StartExampleSimulator("series-a-noprog.json", [&](plcsim::ControllerConfig& c) {
    if (c.cardFolder) c.cardFolder = scratch + "card2";
  });
  if (!noProgram) return 1;
  window.PortEdit()->setText(QString::number(noProgram->Port(0)));
  window.SearchButton()->click();
  window.Host().WaitIdle();
  if (window.Tiles().empty()) return 1;
  QTest::mouseClick(window.Tiles().front(), Qt::LeftButton, {}, QPoint(100, 100));
  window.Host().WaitIdle();
  Save(*window.Tiles().front(), out + "/tile-without-program.png");
  Save(window, out + "/main-window-no-program.png");
  return DeviceListAndFleet(window, out, scratch);
}

}  // namespace
}  // namespace corvane::test

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: desktop_screenshots OUTPUT_FOLDER\n");
    return 64;
  }
  const corvane::test::ScratchFolder folder("corvane-shots");
  const std::string& scratch = folder.Path();
  // Settings and documents of the run stay in the scratch folder.
  setenv("HOME", scratch.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (scratch + "config").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  QApplication::setOrganizationName("Kelo");
  QApplication::setApplicationName("Corvane");
  const std::string out = std::filesystem::absolute(argv[1]).string();
  return corvane::test::Run(out, scratch);
}
