/*
 * Keeps one tile's state behind a mutex and tells subscribed observers of each real change. Every
 * setter goes through Change, which updates the picked member and copies the state and the
 * observer list under the lock. It then calls the observers outside the lock, so an observer may
 * use the model's getters and setters without blocking.
 */
#include "discovery/DeviceModel.h"

#include <utility>
#include <vector>

namespace corvane {

template <typename Value, typename Pick>
void DeviceModel::Change(DeviceChange change, const Value& value, Pick field) {
  DeviceState copy;
  std::vector<Observer> observers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Value& stored = field(state_);
    // An equal value returns before anything is copied, so no observer hears of it.
    if (stored == value) return;
    stored = value;
    // The state is copied while locked, so every observer sees the same snapshot even if another
    // thread changes the model during the calls.
    copy = state_;
    observers.reserve(observers_.size());
    // The observers are copied, so Subscribe or Unsubscribe during the calls cannot disturb this
    // loop. An observer removed meanwhile is still called this once.
    for (const auto& entry : observers_) observers.push_back(entry.second);
  }
  for (const Observer& observer : observers) observer(change, copy);
}

int DeviceModel::Subscribe(Observer observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ids count up from 1, one per subscription.
  const int id = nextId_++;
  observers_.emplace(id, std::move(observer));
  return id;
}

void DeviceModel::Unsubscribe(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An unknown id is ignored.
  observers_.erase(id);
}

DeviceState DeviceModel::State() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

std::string DeviceModel::CpuType() const {
  // Each getter copies the whole state under the lock and returns one member of the copy.
  return State().cpuType;
}
std::string DeviceModel::FirmwareVersion() const {
  return State().firmwareVersion;
}
std::string DeviceModel::AddressText() const {
  return State().addressText;
}
NetworkConfig DeviceModel::GetNetworkConfig() const {
  return State().networkConfig;
}
TPlcInfoStruct DeviceModel::ProgramInfo() const {
  return State().programInfo;
}
bool DeviceModel::Connectable() const {
  return State().Connectable;
}
bool DeviceModel::Highlighted() const {
  return State().Highlighted;
}
bool DeviceModel::ClickEnabled() const {
  return State().ClickEnabled;
}
bool DeviceModel::Locked() const {
  return State().Locked;
}

void DeviceModel::SetCpuType(const std::string& cpuType) {
  // The lambda returns a reference to the member, so Change can compare and assign it in place.
  Change(DeviceChange::CpuType, cpuType, [](DeviceState& s) -> std::string& { return s.cpuType; });
}
void DeviceModel::SetFirmwareVersion(const std::string& firmwareVersion) {
  Change(DeviceChange::FirmwareVersion, firmwareVersion,
         [](DeviceState& s) -> std::string& { return s.firmwareVersion; });
}
void DeviceModel::SetIpAddress(const std::string& addressText) {
  Change(DeviceChange::Address, addressText, [](DeviceState& s) -> std::string& { return s.addressText; });
}
void DeviceModel::SetNetworkConfig(const NetworkConfig& config) {
  Change(DeviceChange::NetworkConfig, config,
         [](DeviceState& s) -> NetworkConfig& { return s.networkConfig; });
}
void DeviceModel::SetProgramInfo(const TPlcInfoStruct& info) {
  Change(DeviceChange::ProgramInfo, info, [](DeviceState& s) -> TPlcInfoStruct& { return s.programInfo; });
}
void DeviceModel::SetLocked(bool locked) {
  Change(DeviceChange::Locked, locked, [](DeviceState& s) -> bool& { return s.Locked; });
}
void DeviceModel::SetConnectable(bool connectable) {
  Change(DeviceChange::Connectable, connectable, [](DeviceState& s) -> bool& { return s.Connectable; });
}
void DeviceModel::SetHighlighted(bool highlighted) {
  Change(DeviceChange::Highlighted, highlighted, [](DeviceState& s) -> bool& { return s.Highlighted; });
}
void DeviceModel::SetClickEnabled(bool enabled) {
  Change(DeviceChange::ClickEnabled, enabled, [](DeviceState& s) -> bool& { return s.ClickEnabled; });
}

}  // namespace corvane
