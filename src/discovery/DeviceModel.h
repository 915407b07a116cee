#pragma once
// The state of one controller's tile, without any widget: what the desktop tile shows, kept here so
// that operations and the tile code can change it from the core. Observers are told every change;
// a setter given the value already stored changes nothing and tells nobody.
//
// Thread use: setters may be called from an operation's worker thread while the desktop reads the
// state. Observers are called on the thread that made the change, outside the model's lock, with a
// copy of the whole state; a desktop observer queues the repaint to its window thread.

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "discovery/NetworkConfig.h"
#include "discovery/PlcInfo.h"

namespace corvane {

struct DeviceState {
  std::string cpuType = "?";
  std::string firmwareVersion;
  std::string addressText = "0.0.0.0";
  NetworkConfig networkConfig;
  TPlcInfoStruct programInfo;  // the last record given to SetProgramInfo
  bool Connectable = false;
  bool Highlighted = false;  // selected; drawn in colour (else grey)
  bool ClickEnabled = true;
  bool Locked = false;  // the controller is password protected
  friend bool operator==(const DeviceState&, const DeviceState&) = default;
};

enum class DeviceChange {
  CpuType,
  FirmwareVersion,
  Address,
  NetworkConfig,
  ProgramInfo,
  Locked,
  Connectable,
  Highlighted,
  ClickEnabled,
};

class DeviceModel {
 public:
  using Observer = std::function<void(DeviceChange change, const DeviceState& state)>;

  DeviceModel() = default;
  DeviceModel(const DeviceModel&) = delete;
  DeviceModel& operator=(const DeviceModel&) = delete;

  // Returns an id for Unsubscribe. An observer running on another thread may still finish its call
  // after Unsubscribe returned.
  int Subscribe(Observer observer);
  void Unsubscribe(int id);

  DeviceState State() const;
  std::string CpuType() const;
  std::string FirmwareVersion() const;
  std::string AddressText() const;
  NetworkConfig GetNetworkConfig() const;
  TPlcInfoStruct ProgramInfo() const;
  bool Connectable() const;
  bool Highlighted() const;
  bool ClickEnabled() const;
  bool Locked() const;

  void SetCpuType(const std::string& cpuType);
  void SetFirmwareVersion(const std::string& firmwareVersion);
  void SetIpAddress(const std::string& addressText);
  void SetNetworkConfig(const NetworkConfig& config);
  void SetProgramInfo(const TPlcInfoStruct& info);
  void SetLocked(bool locked);
  void SetConnectable(bool connectable);
  void SetHighlighted(bool highlighted);
  void SetClickEnabled(bool enabled);

 private:
  // Stores `value` into the member `field` picks and tells the observers when it changed.
  template <typename Value, typename Pick>
  void Change(DeviceChange change, const Value& value, Pick field);

  mutable std::mutex mutex_;
  DeviceState state_;
  std::map<int, Observer> observers_;
  int nextId_ = 1;
};

}  // namespace corvane
