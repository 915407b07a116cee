// TCorvaneForm: the main window. The toolbar starts every command; the left side lists the
// controllers as tiles and holds the settings; the right side lists the projects. Every controller
// command runs on the operation host's worker thread with the window's one operation context, and
// the other commands wait (disabled) until it ends.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/StartUp.h"
#include "app/desktop/GuiPrompts.h"
#include "app/desktop/OperationHost.h"
#include "app/desktop/ProgressForm.h"
#include "discovery/DeviceModel.h"
#include "discovery/DiscoveredPlc.h"
#include "discovery/KeepAlive.h"
#include "jobs/ConnectionFields.h"
#include "jobs/JobSettings.h"
#include "operations/ContentComparison.h"
#include "operations/LoadOperation.h"
#include "operations/OperationContext.h"
#include "operations/ToolbarCommands.h"
#include "operations/TransferMode.h"
#include "projects/ProjectFolderScan.h"
#include "projects/ProjectListModel.h"
#include "protocol/SynZebLinkL3.h"

namespace corvane {

class TDevice;
class ChannelSettingsBox;
class ToolbarFit;
class ProjectListWidget;
class HistoryPage;
class CompareReportWindow;
struct ComparisonReport;
class FleetWindow;
class DeviceTableModel;
class DeviceTableFilter;

enum class Command {
  Scan,
  Clear,
  AddProject,
  RemoveProject,
  Convert,
  Backup,
  Load,
  Compare,
  Flash,
  SetRtc,
  Restart,
  About
};

class TCorvaneForm : public QMainWindow {
  Q_OBJECT

 public:
  // `startUp` comes from StartUp(); the fields hold the stored settings.
  TCorvaneForm(const StartUpState& startUp, ConnectionFields& fields);
  ~TCorvaneForm() override;

  // Runs the command-line job as the window's first operation.
  void RunJob(const JobSettings& job);

  // For tests and the command line: the window's parts.
  QToolButton* Button(Command command) const { return buttons_.value(command); }
  QLineEdit* SearchEdit() const { return searchEdit_; }
  QToolButton* SearchButton() const { return searchButton_; }
  QTreeWidget* ProjectList() const;
  HistoryPage* History() const { return historyPage_; }
  // The report of the last comparison (none before one ended with a report).
  CompareReportWindow* LastCompareReport() const { return compareReport_; }
  // Where "Open folder" and the history's archive folder go (tests replace the desktop's opener).
  void SetUrlOpener(std::function<bool(const QUrl&)> opener) { openUrl_ = std::move(opener); }
  QLineEdit* PortEdit() const { return portEdit_; }
  QLineEdit* TimeoutEdit() const { return timeoutEdit_; }
  TransferMode TransferModeChoice() const;
  bool VerifyAfterLoadChoice() const;
  std::vector<TDevice*> Tiles() const;
  // The tile of a controller found before (address and port), or null.
  TDevice* TileAt(const std::string& address, uint16_t port) const;
  DeviceModel* SelectedDevice() const;
  TProgressForm& Progress() { return *progress_; }
  GuiPrompts& Prompts() { return prompts_; }
  // Whether the toolbar shows icons alone, the window being too narrow for the captions.
  bool ToolbarCompact() const;
  OperationHost& Host() { return *host_; }
  OperationRunner& Runner() { return runner_; }
  ProjectListModel& Projects() { return projects_; }
  // Whether the last job asked the program to end (after its wait).
  bool JobTerminates() const { return jobTerminates_; }
  // Several controllers at once: the tiles selected (in the device area's order), the search that
  // adds, and the window of the latest fleet run (null before one).
  std::vector<TDevice*> SelectedTiles() const;
  QToolButton* SearchAddButton() const { return searchAddButton_; }
  FleetWindow* LatestFleetWindow() const { return fleetWindow_; }
  // The device table beside the tiles (DeviceTableCommands.cpp): the button that shows one or the
  // other, the view with its filter's text box and choices, and the model below the filter.
  QToolButton* TableToggle() const { return tableToggle_; }
  QTableView* DeviceTable() const { return deviceTable_; }
  QLineEdit* TableFilterEdit() const { return tableText_; }
  QComboBox* SiteChoice() const { return siteChoice_; }
  QComboBox* TagChoice() const { return tagChoice_; }
  DeviceTableModel* TableModel() const { return tableModel_; }
  DeviceTableFilter* TableFilter() const { return tableFilter_; }
  // Reads the inventory afresh and joins what the tiles show (GUI thread).
  void RefreshDeviceTable();
  // Asks a name and a site and adds the tile's controller to the plant inventory.
  void AddTileToPlant(TDevice* tile);

  // The commands, as their buttons run them.
  void SearchButtonClick();
  void ScanButtonClick();
  void ClearToolButtonClick();
  void ReconnectDevice(TDevice* tile);
  // Tiles kept by Add may have answered on another port than the field shows now: the field takes the
  // tile's port (GUI thread), so a command on it reaches that controller and no other behind its address.
  void UsePortOf(const DeviceModel* model);
  void BackupToolButtonClick();
  void LoadProjectToolButtonClick();
  void FireFlashButtonClick();
  void RestartButtonClick();
  void CompareToolButtonClick();
  // Compares the tile's controller with a project the user chooses (or its latest backup).
  void CompareWithController(TDevice* tile);
  // Compares the selected project with another the user chooses (no controller).
  void CompareWithAnotherProject();
  // The project list's context menu for the selected projects (`clicked`: the row under the mouse).
  std::unique_ptr<QMenu> ProjectMenu(QTreeWidgetItem* clicked);
  void SetRtcToolButtonClick();
  void ConvertArchiveToolButtonClick();
  void AddProjectToolButtonClick();
  void RemoveProjectToolButtonClick();
  void RefreshProjectListButtonClick();
  void AboutToolButtonClick();
  void SearchAddButtonClick();
  void SelectAllTiles();

 signals:
  // The command-line job ended (GUI thread).
  void JobFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Layout.
  QWidget* BuildToolbar();
  QWidget* BuildDevicePage();
  QWidget* BuildSettingsPage();
  QWidget* BuildProjectPane();
  QToolButton* AddButton(QLayout* row, Command command, const char* caption, const char* hint, int picture);

  // Enabling rules: what each command's own rule allows; an operation disables all of them.
  void Allow(Command command, bool allowed);
  void ApplyEnabling();
  void DisableDeviceCommands();
  void EnableAfterSelection();

  // Tiles (GUI thread unless said otherwise).
  TDevice* AddTile(const TDiscoveredPLC& answer, int top, uint16_t port = 0);
  void DestroyTiles();
  void UnhighlightAll();
  void ShowStatus(const QString& text, std::optional<int> top);
  void HideStatus();
  void NextBusyFrame();
  // The worker-thread side of a tile click (also run after a controller command).
  void ReconnectWork(DeviceModel& model);
  // Worker thread: fills a new tile from an answer.
  // `port`: where it answered (0: the port field's).
  void AddDeviceTileWork(const TDiscoveredPLC& answer, bool belowLast, uint16_t port = 0);
  // The device table's page; the table's selection selects the tiles of its lines.
  QWidget* BuildDeviceTable();
  void TableSelectionChanged();
  void ShowTableMenu(const QPoint& at);
  // The tile at a table line's address and port, or null (a line of the inventory not found).
  TDevice* TileOfLine(int sourceRow) const;
  void DeviceDragOver(TDevice* tile);
  void DeviceDragDrop(TDevice* tile);
  void DeviceAreaClick();
  // Searches the field's address; `add` keeps the tiles there are.
  void SearchAddress(bool add);
  // A line's kinds (serial, USB, tunnel) are not searched: the one controller on the line is asked.
  void SearchLine();
  // The Settings page's channel: stored, and taken by the protocol object between operations; the
  // tiles of the channel before go, since their commands would now take the other way.
  void ApplyChannel(const ChannelSettings& chosen);
  void TileSelectionClick(TDevice* tile, Qt::KeyboardModifiers modifiers);
  void SelectOnly(TDevice* tile);
  void ShowTileMenu(TDevice* tile, const QPoint& globalPosition);
  // Runs a tile's menu command on that tile: at once when it is the connected one, else after
  // connecting it.
  void RunOnTile(TDevice* tile, void (TCorvaneForm::*command)());
  // With several tiles selected, the command goes to all of them as a fleet run (FleetCommands.cpp);
  // false when fewer are selected (the command acts on the connected tile alone). `action` is the
  // job step's name.
  bool RunFleetOnSelection(const std::string& action, int restartKind = 0);

  // Projects.
  void RebuildProjectList();
  void ProjectSelectionChanged();
  void ProjectListViewEdited(QTreeWidgetItem* item, int column);
  void ProjectContextMenu(const QPoint& at);
  void RemoveProjectsAsked();
  void OpenFolderOf(const QString& path);
  void RenameProject(const QString& path, const QString& newName);
  const TKeloProject* SelectedProject() const;
  std::vector<std::size_t> SelectedProjectIndexes() const;
  // Called by an operation (any thread): lists a new project and checks the list against the disk.
  void AddProjectFromOperation(std::unique_ptr<TKeloProject> entry);

  // Runs a controller command on the worker; the selected tile is read on the GUI thread first.
  ToolbarTarget Target();
  bool StartOperation(std::function<void()> work, std::function<void()> done = {});
  // GUI thread: the restart kind the button's click sends, with its caption and picture.
  void ShowRestartChoice(const RestartChoice& choice);
  // Loads a project on the worker; a successful load presets the restart that suits it, which
  // the window shows once the operation has ended.
  void StartLoad(std::function<ToolbarTarget()> target, std::shared_ptr<TKeloProject> project,
                 std::function<void()> before = {});
  // Worker thread: appends a window command's job record and refreshes the History page.
  // Appends the job's record to JOBS.JSONL and its state to the controller's `row` of the plant.
  void RecordWindowJob(class WindowJob& job, class JobPlantRow* row = nullptr);
  // A command that runs one step of the job table on the selected controller (or, with several
  // tiles selected, on all of them as a fleet run): its question on several controllers, its work
  // on the worker and its record come from the step's row. `done` follows on the GUI thread.
  void RunStepCommand(const char* step, struct WindowStep run, std::function<void()> done = {});
  // Worker thread: runs the step of this name as the window's command and records it; whether it
  // ran to its end, with what it found in `result` when given.
  bool RecordedStep(const char* step, struct WindowStep& run, struct JobResult* result = nullptr);
  // Runs the comparison of `model`'s controller with `project` on the worker; the report shows after.
  void StartCompare(DeviceModel* model, const std::string& project, CompareOptions options = {});
  void ShowCompareReport(const ComparisonReport& report, bool twoProjects, const QStringList& notes = {});
  // The Load command's work with its job record (the toolbar's Load and a drop on a tile).
  LoadOutcome RecordedLoad(const ToolbarTarget& target, const std::shared_ptr<TKeloProject>& project,
                           RestartChoice& restart);
  void OnKeepAliveTimer();
  void SaveWindowSettings();
  void RestoreWindowSettings();

  StartUpState startUp_;
  ConnectionFields& fields_;
  ProjectFolders folders_;
  TProgressForm* progress_;
  OperationRunner runner_;
  GuiPrompts prompts_;
  TSynZebLinkL3 com_;
  OperationContext ctx_;
  KeepAlive keepAlive_;
  QTimer keepAliveTimer_;
  std::thread tickThread_;
  std::atomic<bool> tickBusy_{false};
  OperationHost* host_;
  RestartChoice restart_;
  ProjectListModel projects_;
  bool jobTerminates_ = false;
  bool rebuildingList_ = false;

  struct DeviceEntry {
    std::unique_ptr<DeviceModel> model;
    TDevice* tile;
    uint16_t port = 0;  // the port it answered on
  };
  std::vector<DeviceEntry> devices_;
  TDevice* lastDragTile_ = nullptr;
  TDevice* selectionAnchor_ = nullptr;  // where a Shift click extends the selection from
  FleetWindow* fleetWindow_ = nullptr;

  QMap<Command, QToolButton*> buttons_;
  ToolbarFit* toolbarFit_ = nullptr;
  QMap<Command, bool> allowed_;
  QLineEdit* searchEdit_ = nullptr;
  QToolButton* searchButton_ = nullptr;
  QToolButton* searchAddButton_ = nullptr;
  QScrollArea* deviceScroll_ = nullptr;
  QStackedWidget* deviceStack_ = nullptr;
  QTabWidget* leftPages_ = nullptr;  // the devices and the settings; wide while the table shows
  QHBoxLayout* body_ = nullptr;
  QToolButton* tableToggle_ = nullptr;
  QTableView* deviceTable_ = nullptr;
  QLineEdit* tableText_ = nullptr;
  QComboBox* siteChoice_ = nullptr;
  QComboBox* tagChoice_ = nullptr;
  DeviceTableModel* tableModel_ = nullptr;
  DeviceTableFilter* tableFilter_ = nullptr;
  bool syncingSelection_ = false;
  QWidget* deviceArea_ = nullptr;
  QFrame* statusPanel_ = nullptr;
  QLabel* sleepImage_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  int busyFrame_ = 0;
  QLineEdit* portEdit_ = nullptr;
  QLineEdit* timeoutEdit_ = nullptr;
  QButtonGroup* transferMode_ = nullptr;
  ChannelSettingsBox* channelBox_ = nullptr;
  // The channel the window's requests go over (the GUI thread's copy of com_.RequestChannel).
  ChannelSettings channel_;
  QCheckBox* verifyAfterLoad_ = nullptr;
  ProjectListWidget* projectList_ = nullptr;
  HistoryPage* historyPage_ = nullptr;
  CompareReportWindow* compareReport_ = nullptr;
  std::function<bool(const QUrl&)> openUrl_;
};

}  // namespace corvane
