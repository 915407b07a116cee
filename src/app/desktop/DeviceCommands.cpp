// The main window's device area: scan and search, tiles, their selection and the reconnect of a
// clicked tile. The network work runs on the operation host's worker thread; the tiles change on
// the GUI thread.
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <algorithm>

#include "app/desktop/CorvaneForm.h"
#include "app/desktop/DeviceTile.h"
#include "app/desktop/GuiThread.h"
#include "app/desktop/Pictures.h"
#include "discovery/ControllerRequests.h"
#include "discovery/DeviceTileData.h"
#include "discovery/DiscoveryWait.h"
#include "discovery/LineQuery.h"
#include "discovery/QueryAddress.h"
#include "discovery/ScanNetwork.h"
#include "jobs/StepNames.h"
#include "operations/LoadCommand.h"

namespace corvane {
namespace {

// Every tile and the status panel sit at this x; a tile added below the last one sits kTileGap
// pixels under it, and the area grows by the same gap below its lowest widget.
constexpr int kTileLeft = 24;
constexpr int kTileGap = 10;

// The scan's order: the address read as a number whose lowest byte is the first octet.
bool ScanOrder(const TDiscoveredPLC& a, const TDiscoveredPLC& b) {
  return a.ipAddress < b.ipAddress;
}

}  // namespace

// Returns tiles in devices_ order, which is the order they were added; the form keeps ownership
// and deletes them in DestroyTiles.
std::vector<TDevice*> TCorvaneForm::Tiles() const {
  std::vector<TDevice*> tiles;
  for (const auto& entry : devices_) tiles.push_back(entry.tile);
  return tiles;
}

std::vector<TDevice*> TCorvaneForm::SelectedTiles() const {
  std::vector<TDevice*> tiles;
  for (const auto& entry : devices_)
    if (entry.tile->IsSelected()) tiles.push_back(entry.tile);
  return tiles;
}

// A tile matches only when both its port and its address text match, so one address on two ports
// gets two tiles; returns null when none matches.
TDevice* TCorvaneForm::TileAt(const std::string& address, uint16_t port) const {
  for (const auto& entry : devices_)
    if (entry.port == port && entry.model->AddressText() == address) return entry.tile;
  return nullptr;
}

// Returns the first highlighted model in tile order, or null when none is highlighted.
DeviceModel* TCorvaneForm::SelectedDevice() const {
  for (const auto& entry : devices_)
    if (entry.model->Highlighted()) return entry.model.get();
  return nullptr;
}

void TCorvaneForm::UnhighlightAll() {
  for (const auto& entry : devices_) entry.model->SetHighlighted(false);
}

// With no top, the panel is centred in the visible viewport (a 400-pixel viewport and a 60-pixel
// panel give y = 170; max keeps a taller panel at 0); with a top, it covers the tile at that
// height. The area grows so the panel fits, then scrolls to it.
void TCorvaneForm::ShowStatus(const QString& text, std::optional<int> top) {
  statusLabel_->setText(text);
  const int y =
      top ? *top : std::max(0, deviceScroll_->viewport()->height() / 2 - statusPanel_->height() / 2);
  statusPanel_->move(kTileLeft, y);
  deviceArea_->resize(deviceArea_->width(),
                      std::max(deviceArea_->height(), y + statusPanel_->height() + kTileGap));
  statusPanel_->show();
  statusPanel_->raise();
  deviceScroll_->ensureWidgetVisible(statusPanel_);
  NextBusyFrame();
}

void TCorvaneForm::HideStatus() {
  statusPanel_->hide();
}

void TCorvaneForm::NextBusyFrame() {
  // The modulo wraps the ever-growing counter through the frames, so each call advances the
  // animation one frame.
  sleepImage_->setPixmap(BusyFrame(busyFrame_ % kBusyFrameCount));
  ++busyFrame_;
}

// The drag and anchor pointers are cleared first because they point at tiles about to be deleted;
// the area then shrinks back to the viewport height.
void TCorvaneForm::DestroyTiles() {
  lastDragTile_ = nullptr;
  selectionAnchor_ = nullptr;
  for (auto& entry : devices_) delete entry.tile;
  devices_.clear();
  deviceArea_->resize(deviceArea_->width(), deviceScroll_->viewport()->height());
}

// The model lives behind a unique_ptr so the tile's reference to it stays valid when devices_
// grows and moves its entries. The tile starts hidden; AddDeviceTileWork shows it once its model
// is filled. The answer argument is unused.
TDevice* TCorvaneForm::AddTile(const TDiscoveredPLC& answer, int top, uint16_t port) {
  DeviceEntry entry{std::make_unique<DeviceModel>(), nullptr, port};
  entry.tile = new TDevice(*entry.model, deviceArea_);
  entry.tile->move(kTileLeft, top);
  entry.tile->hide();
  // A plain click selects this tile alone and reconnects to its controller.
  connect(entry.tile, &TDevice::Selected, this, [this](TDevice* tile) {
    SelectOnly(tile);
    ReconnectDevice(tile);
  });
  connect(entry.tile, &TDevice::SelectionClicked, this,
          [this](TDevice* tile, Qt::KeyboardModifiers modifiers) { TileSelectionClick(tile, modifiers); });
  connect(entry.tile, &TDevice::MenuRequested, this,
          [this](TDevice* tile, const QPoint& at) { ShowTileMenu(tile, at); });
  connect(entry.tile, &TDevice::ProjectDragOver, this, [this](TDevice* tile) { DeviceDragOver(tile); });
  connect(entry.tile, &TDevice::ProjectDropped, this, [this](TDevice* tile) { DeviceDragDrop(tile); });
  // Taken before the move, because entry is moved from on the next line.
  TDevice* tile = entry.tile;
  devices_.push_back(std::move(entry));
  deviceArea_->resize(deviceArea_->width(), std::max(deviceArea_->height(), top + tile->height() + kTileGap));
  (void)answer;
  return tile;
}

// Called on the worker thread. The first RunOnGui finds or creates the tile and sets model, which
// is read right after it returns, so that call must complete before returning; the slow
// FillDeviceModel runs here, off the GUI thread.
void TCorvaneForm::AddDeviceTileWork(const TDiscoveredPLC& answer, bool belowLast, uint16_t answeredPort) {
  DeviceModel* model = nullptr;
  const uint16_t port = answeredPort != 0 ? answeredPort : fields_.Port();
  // A controller on a line is named by the line, as an address names the others.
  const bool onLine = !com_.RequestChannel.Addressed();
  const std::string where = onLine ? ChannelPlace(com_.RequestChannel, "") : DottedAddress(answer.ipAddress);
  RunOnGui(this, [&] {
    // A controller found again keeps its tile and place; only what it shows is read afresh.
    TDevice* tile = TileAt(where, port);
    int top = 0;
    // A found-again tile is hidden while its model is refilled, and the status panel covers its
    // place.
    if (tile) {
      top = tile->y();
      tile->hide();
    } else {
      // Scan and an adding search stack new tiles under the last; otherwise the tile goes to the
      // top, where DestroyTiles has already emptied the list.
      if (belowLast && !devices_.empty())
        top = devices_.back().tile->y() + devices_.back().tile->height() + kTileGap;
      tile = AddTile(answer, top, port);
    }
    model = &tile->Model();
    ShowStatus(QString("%1\n(%2)\nEstablishing connection...")
                   .arg(QString::fromStdString(answer.cpuType), QString::fromStdString(where)),
               top);
  });
  FillDeviceModel(*model, answer, com_, port, fields_.TimeoutMs());
  // The line's place replaces the address, so TileAt finds this tile by the same text on the next
  // line search.
  if (onLine) model->SetIpAddress(where);
  // Shows only this model's tile; other tiles keep whatever visibility they have.
  RunOnGui(this, [&] {
    for (const auto& entry : devices_)
      if (entry.model.get() == model) entry.tile->show();
  });
}

// Every exit of the worker closure, failed, empty or filled, ends with the second closure hiding
// the status panel.
void TCorvaneForm::ScanButtonClick() {
  // The scan goes over UDP; on a line the one controller there is all there is to find.
  if (!channel_.Addressed()) return SearchLine();
  // The controllers found join the tiles there are; Clear empties the list.
  DisableDeviceCommands();
  ShowStatus("Scanning...", std::nullopt);
  StartOperation(
      [this] {
        // Stopping waits for a keep-alive tick in progress, so it happens here, not on the GUI thread.
        keepAlive_.StopKeepAlive();
        std::vector<TDiscoveredPLC> answers;
        // A negative count is a failure, and zero answers is an empty scan. The progress callback
        // animates each wait by posting frame steps, which do not block the scan.
        const int found = ScanNetwork(fields_.Port(), fields_.TimeoutMs(), answers, [this](int ms) {
          WaitAnimated(ms, [this] { PostToGui(this, [this] { NextBusyFrame(); }); });
        });
        if (found < 0) {
          prompts_.ShowMessage("Scanning failed", "Error", PromptIcon::Error);
          return;
        }
        if (answers.empty()) {
          prompts_.ShowMessage("No PLC was found on network", "Results", PromptIcon::Information);
          return;
        }
        // stable_sort keeps answers with equal addresses in the order they arrived.
        std::stable_sort(answers.begin(), answers.end(), ScanOrder);
        for (const auto& answer : answers) AddDeviceTileWork(answer, true);
      },
      [this] { HideStatus(); });
}

void TCorvaneForm::SearchButtonClick() {
  SearchAddress(false);
}

void TCorvaneForm::SearchAddButtonClick() {
  SearchAddress(true);
}

// Tiles are destroyed before asking, because a line has only its one controller.
void TCorvaneForm::SearchLine() {
  DisableDeviceCommands();
  DestroyTiles();
  ShowStatus("Asking the controller on the line...", std::nullopt);
  StartOperation(
      [this] {
        keepAlive_.StopKeepAlive();
        TDiscoveredPLC answer;
        // Any result other than kLineFound counts as not found; the error text is copied before
        // the panel is hidden and the message shown.
        if (QueryLine(com_, fields_.Port(), fields_.TimeoutMs(), answer) != kLineFound) {
          const std::string why = com_.LastErrorText;
          RunOnGui(this, [this] { HideStatus(); });
          prompts_.ShowMessage(
              "No controller answered on the line." + (why.empty() ? std::string() : "\n" + why),
              "Search result", PromptIcon::Information);
          return;
        }
        AddDeviceTileWork(answer, false);
      },
      [this] { HideStatus(); });
}

void TCorvaneForm::SearchAddress(bool add) {
  if (!channel_.Addressed()) return SearchLine();
  const std::string text = searchEdit_->text().toStdString();
  // Empty text, or text ParseSearchTarget rejects, returns with the tiles and commands untouched.
  if (text.empty()) return;
  // "address:port" asks that port; the tile keeps it for its commands.
  std::uint32_t parsed = 0;
  std::optional<uint16_t> askedPort;
  if (!ParseSearchTarget(text, parsed, askedPort)) return;
  const std::string address = text.substr(0, text.find(':'));
  const uint16_t port = askedPort.value_or(0);
  DisableDeviceCommands();
  // Without add, the old tiles go before the search, so a failed search leaves the area empty.
  if (!add) DestroyTiles();
  ShowStatus("Searching " + searchEdit_->text() + "...", std::nullopt);
  StartOperation(
      [this, address, add, port] {
        keepAlive_.StopKeepAlive();
        TDiscoveredPLC answer;
        const int found = QueryAddress(
            address, port != 0 ? port : fields_.Port(), answer, fields_.TimeoutMs(),
            [this](int ms) { WaitAnimated(ms, [this] { PostToGui(this, [this] { NextBusyFrame(); }); }); });
        // Any result below kQueryFound counts as not found.
        if (found < kQueryFound) {
          RunOnGui(this, [this] { HideStatus(); });
          prompts_.ShowMessage("Device not found.", "Search result", PromptIcon::Information);
          return;
        }
        AddDeviceTileWork(answer, add, port);
      },
      [this] { HideStatus(); });
}

void TCorvaneForm::ClearToolButtonClick() {
  keepAlive_.StopKeepAlive();
  DestroyTiles();
  DisableDeviceCommands();
  // What was found goes; the plant inventory's lines stay in the table, offline.
  RefreshDeviceTable();
}

// Ignored while an operation runs; otherwise the selection, the highlight and the device commands
// are all cleared.
void TCorvaneForm::DeviceAreaClick() {
  if (host_->Busy()) return;
  deviceArea_->setFocus();
  SelectOnly(nullptr);
  UnhighlightAll();
  DisableDeviceCommands();
}

// Null deselects every tile and clears the anchor.
void TCorvaneForm::SelectOnly(TDevice* tile) {
  for (const auto& entry : devices_) entry.tile->SetSelected(entry.tile == tile);
  selectionAnchor_ = tile;
}

// With tiles 0 to 4, anchor 1 and a Shift click on 3, tiles 1 to 3 end up selected and 0 and 4
// deselected; with Ctrl held as well, 0 and 4 keep their state. Without Shift, or without an
// anchor among the tiles, the click toggles the tile and makes it the anchor.
void TCorvaneForm::TileSelectionClick(TDevice* tile, Qt::KeyboardModifiers modifiers) {
  if (host_->Busy()) return;
  deviceScroll_->setFocus();
  const auto at = [this](TDevice* wanted) {
    for (std::size_t i = 0; i < devices_.size(); ++i)
      if (devices_[i].tile == wanted) return static_cast<std::ptrdiff_t>(i);
    return std::ptrdiff_t{-1};
  };
  const std::ptrdiff_t anchor = at(selectionAnchor_);
  if ((modifiers & Qt::ShiftModifier) && anchor >= 0) {
    // From the anchor to this tile; with Ctrl as well, added to what is selected.
    const std::ptrdiff_t here = at(tile);
    const std::ptrdiff_t from = std::min(anchor, here), to = std::max(anchor, here);
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(devices_.size()); ++i) {
      const bool inside = i >= from && i <= to;
      if (inside || !(modifiers & Qt::ControlModifier))
        devices_[static_cast<std::size_t>(i)].tile->SetSelected(inside);
    }
  } else {
    tile->SetSelected(!tile->IsSelected());
    selectionAnchor_ = tile;
  }
  EnableAfterSelection();
}

void TCorvaneForm::SelectAllTiles() {
  if (host_->Busy()) return;
  for (const auto& entry : devices_) entry.tile->SetSelected(true);
  EnableAfterSelection();
}

void TCorvaneForm::ShowTileMenu(TDevice* tile, const QPoint& globalPosition) {
  if (host_->Busy()) return;
  // A tile of a selection of several: the commands go to all of them; else to this tile alone.
  const bool several = tile->IsSelected() && SelectedTiles().size() > 1;
  QMenu menu(this);
  menu.setObjectName("TileMenu");
  // Each action borrows its icon from the matching toolbar button and runs its command through
  // RunOnTile.
  const auto command = [&](const QString& caption, Command enabling, void (TCorvaneForm::*run)()) {
    QAction* action = menu.addAction(caption, this, [this, tile, run] { RunOnTile(tile, run); });
    action->setIcon(Button(enabling)->icon());
    return action;
  };
  command("Backup", Command::Backup, &TCorvaneForm::BackupToolButtonClick);
  QAction* load = command("Load...", Command::Load, &TCorvaneForm::LoadProjectToolButtonClick);
  // Load needs exactly one selected project; otherwise the entry stays disabled and its text says
  // why.
  load->setEnabled(SelectedProjectIndexes().size() == 1);
  if (!load->isEnabled()) load->setText("Load... (select one project first)");
  QAction* compare = menu.addAction("Compare...", this, [this, tile, several] {
    if (several)
      RunFleetOnSelection(kStepCompare);
    else
      CompareWithController(tile);
  });
  compare->setObjectName("TileCompare");
  QMenu* restart = menu.addMenu(QIcon(ToolbarPicture(8)), "Restart");
  const std::pair<const char*, void (RestartChoice::*)()> kinds[] = {
      {"COLD restart", &RestartChoice::ColdRestartMenuItemClick},
      {"HOT restart", &RestartChoice::HotRestartMenuItemClick},
      {"RUN only", &RestartChoice::RunOnlyMenuItemClick}};
  // A restart choice first sets restart_, then updates the toolbar button's caption and icon to
  // match, and only then runs the restart.
  for (const auto& [caption, pick] : kinds)
    restart->addAction(caption, this, [this, tile, pick = pick] {
      (restart_.*pick)();
      Button(Command::Restart)->setText(restart_.Caption());
      Button(Command::Restart)->setIcon(QIcon(ToolbarPicture(restart_.ImageIndex())));
      RunOnTile(tile, &TCorvaneForm::RestartButtonClick);
    });
  command("Set RTC", Command::SetRtc, &TCorvaneForm::SetRtcToolButtonClick);
  command("Flash", Command::Flash, &TCorvaneForm::FireFlashButtonClick);
  menu.addSeparator();
  menu.addAction("Copy address", this, [tile] {
    QGuiApplication::clipboard()->setText(QString::fromStdString(tile->Model().AddressText()));
  });
  menu.addAction("Add to plant...", this, [this, tile] { AddTileToPlant(tile); })
      ->setObjectName("AddToPlant");
  // The scroll area's own actions are appended after the tile's entries.
  for (QAction* action : deviceScroll_->actions()) menu.addAction(action);
  menu.exec(globalPosition);
}

// When the tile belongs to a selection of several, or is already highlighted, the command runs at
// once. Otherwise the tile is selected alone and reconnected on the worker, and the command runs
// afterwards only when that reconnect left the model highlighted.
void TCorvaneForm::RunOnTile(TDevice* tile, void (TCorvaneForm::*command)()) {
  if (host_->Busy()) return;
  if ((tile->IsSelected() && SelectedTiles().size() > 1) || tile->Model().Highlighted()) {
    (this->*command)();
    return;
  }
  SelectOnly(tile);
  DeviceModel* model = &tile->Model();
  StartOperation([this, model] { ReconnectWork(*model); },
                 [this, model, command] {
                   // A controller that could not be connected (or whose login was refused) has said so.
                   if (model->Highlighted()) (this->*command)();
                 });
}

// Only a tile with a port of its own that differs from the field changes the field: a tile found
// at :2000 while the field says 102 sets it to 2000.
void TCorvaneForm::UsePortOf(const DeviceModel* model) {
  for (const auto& entry : devices_)
    if (entry.model.get() == model && entry.port != 0 && entry.port != fields_.Port())
      portEdit_->setText(QString::number(entry.port));
}

void TCorvaneForm::ReconnectDevice(TDevice* tile) {
  DeviceModel* model = &tile->Model();
  StartOperation([this, model] { ReconnectWork(*model); });
}

// Runs on the worker thread. Clicks and commands are disabled and the tile is hidden under the
// status panel, and the closing RunOnGui shows the tile again and re-enables them, so both GUI
// calls must stay paired.
void TCorvaneForm::ReconnectWork(DeviceModel& model) {
  keepAlive_.StopKeepAlive();
  RunOnGui(this, [&] {
    UsePortOf(&model);
    UnhighlightAll();
    for (const auto& entry : devices_) entry.model->SetClickEnabled(false);
    DisableDeviceCommands();
    for (const auto& entry : devices_)
      if (entry.model.get() == &model) {
        ShowStatus(
            QString("%1\n(%2)\nUpdating connection...")
                .arg(QString::fromStdString(model.CpuType()), QString::fromStdString(model.AddressText())),
            entry.tile->y());
        entry.tile->hide();
      }
  });
  // A fixed 500 ms wait, animated like the scan's waits.
  WaitAnimated(500, [this] { PostToGui(this, [this] { NextBusyFrame(); }); });
  const uint16_t port = fields_.Port();
  const int timeout = fields_.TimeoutMs();
  // Only kRequestAccessDenied leads to a login. Any other result, and a credentials dialog that
  // returns false, leaves the model as the refresh left it.
  if (RefreshDeviceModel(model, com_, port, timeout) == kRequestAccessDenied) {
    std::string user;
    std::string password;
    if (prompts_.AskCredentials(&model, user, password)) {
      bool granted = false;
      // A failed request marks the controller as not connectable. A granted login starts the
      // keep-alive and reads the model again, while a refused one leaves the controller
      // connectable so that it can be tried again.
      if (LoginToPlc(com_, model.AddressText(), port, timeout, user, password, granted) != kRequestOk) {
        model.SetConnectable(false);
      } else if (granted) {
        keepAlive_.StartKeepAlive(model.AddressText());
        RefreshAfterLogin(model, com_, port, timeout);
      } else {
        prompts_.ShowMessage("Access denied!\nInvalid username or password.", "Error", PromptIcon::Error);
        model.SetConnectable(true);
      }
    }
  }
  RunOnGui(this, [&] {
    for (const auto& entry : devices_) {
      if (entry.model.get() == &model) entry.tile->show();
      entry.model->SetClickEnabled(true);
    }
    HideStatus();
    EnableAfterSelection();
  });
}

void TCorvaneForm::DeviceDragOver(TDevice* tile) {
  // Repeated drag-over events on the same tile do nothing; lastDragTile_ is cleared on drop and in
  // DestroyTiles.
  if (tile == lastDragTile_ || host_->Busy()) return;
  lastDragTile_ = tile;
  UnhighlightAll();
  tile->Model().SetHighlighted(true);
}

void TCorvaneForm::DeviceDragDrop(TDevice* tile) {
  lastDragTile_ = nullptr;
  // A drop with no selected project, or during an operation, is ignored.
  if (host_->Busy() || SelectedProjectIndexes().empty()) return;
  DeviceModel* model = &tile->Model();
  auto project = std::make_shared<TKeloProject>(startUp_.dataFolder);
  project->SetFileName(SelectedProject()->FullPath());
  // The load target is asked on the GUI thread when the load needs it, and a reconnect of the
  // dropped-on controller is passed as the load's last step.
  StartLoad([this] { return AskOnGui(this, [this] { return Target(); }); }, project,
            [this, model] { ReconnectWork(*model); });
}

}  // namespace corvane
