#pragma once
// The short controller operations: EEPROM flash (halt, enable, program, follow the progress), the
// three restarts, and setting the controller's clock from the PC's.
#include "operations/Access.h"
#include "operations/OperationContext.h"

namespace corvane {

class DeviceModel;

inline constexpr const char* kUnknownRestartRequest = "Unknown restart request!";
// A controller that reports "busy" without moving on for this long has stopped programming.
inline constexpr int kFlashStallSeconds = 120;

bool FlashOperation(OperationContext& ctx, DeviceModel* device, const Access& access);
// kind: 1 COLD, 0 HOT, 2 RUN only (RestartKind).
bool RestartOperation(OperationContext& ctx, DeviceModel* device, int kind, const Access& access);
bool SetRtcOperation(OperationContext& ctx, DeviceModel* device, const Access& access);

// The halt phase a flash and a load share: psHalting, title, HaltPlc with the access step, then
// "PLC HALTED." and the phase's ending. False when the operation ended (outcome reported).
bool HaltPhase(OperationContext& ctx, DeviceModel& device, const Access& access);

}  // namespace corvane
