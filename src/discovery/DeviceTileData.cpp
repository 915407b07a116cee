/*
 * Turns a controller's answers into the state of a device tile's model. All three entry points
 * read program information with ReadPlcInfo. FillDeviceModel and RefreshDeviceModel share one
 * mapping of that result onto the connectable and locked flags. FillDeviceModel adds the scan
 * answer's fields. RefreshDeviceModel follows an open answer with a network-configuration read,
 * and RefreshAfterLogin needs both reads to succeed.
 */
#include "discovery/DeviceTileData.h"

#include "discovery/ControllerRequests.h"

namespace corvane {
namespace {

// What a program-information read tells the tile: readable, protected, or out of reach.
void ApplyPlcInfoResult(DeviceModel& model, int result, const TPlcInfoStruct& info) {
  if (result == kRequestOk) {
    model.SetConnectable(true);
    model.SetLocked(false);
    // Program information is stored only on a successful read.
    model.SetProgramInfo(info);
  } else if (result == kRequestAccessDenied) {
    model.SetConnectable(true);
    model.SetLocked(true);
  } else {
    // Only connectable changes here, so the locked flag and program information keep their earlier
    // values.
    model.SetConnectable(false);
  }
}

}  // namespace

int FillDeviceModel(DeviceModel& model, const TDiscoveredPLC& answer, TSynZebLinkL3& com, uint16_t port,
                    int timeoutMs) {
  const std::string address = DottedAddress(answer.ipAddress);
  TPlcInfoStruct info;
  const int result = ReadPlcInfo(com, address, port, timeoutMs, info);
  ApplyPlcInfoResult(model, result, info);
  model.SetCpuType(answer.cpuType);
  model.SetFirmwareVersion(answer.firmwareVersion);
  model.SetIpAddress(address);
  // Clicks are enabled whatever ReadPlcInfo returned, so an unreachable tile can still be clicked
  // to retry.
  model.SetClickEnabled(true);
  return result;
}

int RefreshDeviceModel(DeviceModel& model, TSynZebLinkL3& com, uint16_t port, int timeoutMs) {
  const std::string address = model.AddressText();
  TPlcInfoStruct info;
  const int result = ReadPlcInfo(com, address, port, timeoutMs, info);
  ApplyPlcInfoResult(model, result, info);
  if (result == kRequestOk) {
    NetworkConfig config;
    if (ReadNetworkConfig(com, address, port, timeoutMs, config) != kRequestOk) {
      // This overrides the connectable mark set above, but the function still returns kRequestOk
      // because it reports only ReadPlcInfo's result.
      model.SetConnectable(false);
    } else {
      model.SetNetworkConfig(config);
      model.SetHighlighted(true);
    }
  }
  return result;
}

bool RefreshAfterLogin(DeviceModel& model, TSynZebLinkL3& com, uint16_t port, int timeoutMs) {
  const std::string address = model.AddressText();
  TPlcInfoStruct info;
  NetworkConfig config;
  // The || short-circuits, so the configuration is not read when the information read fails.
  if (ReadPlcInfo(com, address, port, timeoutMs, info) != kRequestOk ||
      ReadNetworkConfig(com, address, port, timeoutMs, config) != kRequestOk) {
    model.SetConnectable(false);
    return false;
  }
  model.SetConnectable(true);
  model.SetNetworkConfig(config);
  model.SetProgramInfo(info);
  model.SetHighlighted(true);
  return true;
}

}  // namespace corvane
