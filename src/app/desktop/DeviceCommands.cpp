// The main window's device area: scan and search, tiles, their selection and the reconnect of a
// clicked tile. The network work runs on the operation host's worker thread; the tiles change on
// the GUI thread.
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
#include "discovery/QueryAddress.h"
#include "discovery/ScanNetwork.h"
#include "operations/LoadCommand.h"

namespace corvane {
namespace {

constexpr int kTileLeft = 24;
constexpr int kTileGap = 10;

// The scan's order: the address read as a number whose lowest byte is the first octet.
bool ScanOrder(const TDiscoveredPLC& a, const TDiscoveredPLC& b) {
  return a.ipAddress < b.ipAddress;
}

}  // namespace

std::vector<TDevice*> TCorvaneForm::Tiles() const {
  std::vector<TDevice*> tiles;
  for (const auto& entry : devices_) tiles.push_back(entry.tile);
  return tiles;
}

DeviceModel* TCorvaneForm::SelectedDevice() const {
  for (const auto& entry : devices_)
    if (entry.model->Highlighted()) return entry.model.get();
  return nullptr;
}

void TCorvaneForm::UnhighlightAll() {
  for (const auto& entry : devices_) entry.model->SetHighlighted(false);
}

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
  sleepImage_->setPixmap(BusyFrame(busyFrame_ % kBusyFrameCount));
  ++busyFrame_;
}

void TCorvaneForm::DestroyTiles() {
  lastDragTile_ = nullptr;
  for (auto& entry : devices_) delete entry.tile;
  devices_.clear();
  deviceArea_->resize(deviceArea_->width(), deviceScroll_->viewport()->height());
}

TDevice* TCorvaneForm::AddTile(const TDiscoveredPLC& answer, int top) {
  DeviceEntry entry{std::make_unique<DeviceModel>(), nullptr};
  entry.tile = new TDevice(*entry.model, deviceArea_);
  entry.tile->move(kTileLeft, top);
  entry.tile->hide();
  connect(entry.tile, &TDevice::Selected, this, [this](TDevice* tile) { ReconnectDevice(tile); });
  connect(entry.tile, &TDevice::ProjectDragOver, this, [this](TDevice* tile) { DeviceDragOver(tile); });
  connect(entry.tile, &TDevice::ProjectDropped, this, [this](TDevice* tile) { DeviceDragDrop(tile); });
  TDevice* tile = entry.tile;
  devices_.push_back(std::move(entry));
  deviceArea_->resize(deviceArea_->width(), std::max(deviceArea_->height(), top + tile->height() + kTileGap));
  (void)answer;
  return tile;
}

void TCorvaneForm::AddDeviceTileWork(const TDiscoveredPLC& answer, bool belowLast) {
  DeviceModel* model = nullptr;
  RunOnGui(this, [&] {
    int top = 0;
    if (belowLast && !devices_.empty())
      top = devices_.back().tile->y() + devices_.back().tile->height() + kTileGap;
    model = &AddTile(answer, top)->Model();
    ShowStatus(QString("%1\n(%2)\nEstablishing connection...")
                   .arg(QString::fromStdString(answer.cpuType),
                        QString::fromStdString(DottedAddress(answer.ipAddress))),
               top);
  });
  FillDeviceModel(*model, answer, com_, fields_.Port(), fields_.TimeoutMs());
  RunOnGui(this, [&] {
    for (const auto& entry : devices_)
      if (entry.model.get() == model) entry.tile->show();
  });
}

void TCorvaneForm::ScanButtonClick() {
  DisableDeviceCommands();
  DestroyTiles();
  ShowStatus("Scanning...", std::nullopt);
  StartOperation(
      [this] {
        // Stopping waits for a keep-alive tick in progress, so it happens here, not on the GUI thread.
        keepAlive_.StopKeepAlive();
        std::vector<TDiscoveredPLC> answers;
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
        std::stable_sort(answers.begin(), answers.end(), ScanOrder);
        for (const auto& answer : answers) AddDeviceTileWork(answer, true);
      },
      [this] { HideStatus(); });
}

void TCorvaneForm::SearchButtonClick() {
  const std::string address = searchEdit_->text().toStdString();
  if (address.empty()) return;
  DisableDeviceCommands();
  DestroyTiles();
  ShowStatus("Searching " + searchEdit_->text() + "...", std::nullopt);
  StartOperation(
      [this, address] {
        keepAlive_.StopKeepAlive();
        TDiscoveredPLC answer;
        const int found = QueryAddress(address, fields_.Port(), answer, fields_.TimeoutMs(), [this](int ms) {
          WaitAnimated(ms, [this] { PostToGui(this, [this] { NextBusyFrame(); }); });
        });
        if (found < kQueryFound) {
          RunOnGui(this, [this] { HideStatus(); });
          prompts_.ShowMessage("Device not found.", "Search result", PromptIcon::Information);
          return;
        }
        AddDeviceTileWork(answer, false);
      },
      [this] { HideStatus(); });
}

void TCorvaneForm::ClearToolButtonClick() {
  keepAlive_.StopKeepAlive();
  DestroyTiles();
  DisableDeviceCommands();
}

void TCorvaneForm::DeviceAreaClick() {
  if (host_->Busy()) return;
  deviceArea_->setFocus();
  UnhighlightAll();
  DisableDeviceCommands();
}

void TCorvaneForm::ReconnectDevice(TDevice* tile) {
  DeviceModel* model = &tile->Model();
  StartOperation([this, model] { ReconnectWork(*model); });
}

void TCorvaneForm::ReconnectWork(DeviceModel& model) {
  keepAlive_.StopKeepAlive();
  RunOnGui(this, [&] {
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
  WaitAnimated(500, [this] { PostToGui(this, [this] { NextBusyFrame(); }); });
  const uint16_t port = fields_.Port();
  const int timeout = fields_.TimeoutMs();
  if (RefreshDeviceModel(model, com_, port, timeout) == kRequestAccessDenied) {
    std::string user;
    std::string password;
    if (prompts_.AskCredentials(&model, user, password)) {
      bool granted = false;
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
  if (tile == lastDragTile_ || host_->Busy()) return;
  lastDragTile_ = tile;
  UnhighlightAll();
  tile->Model().SetHighlighted(true);
}

void TCorvaneForm::DeviceDragDrop(TDevice* tile) {
  lastDragTile_ = nullptr;
  if (host_->Busy() || SelectedProjectIndexes().empty()) return;
  DeviceModel* model = &tile->Model();
  auto project = std::make_shared<TKeloProject>(startUp_.dataFolder);
  project->SetFileName(SelectedProject()->FullPath());
  StartOperation([this, model, project] {
    ReconnectWork(*model);
    ToolbarTarget target = AskOnGui(this, [this] { return Target(); });
    RecordedLoad(target, project);
  });
}

}  // namespace corvane
