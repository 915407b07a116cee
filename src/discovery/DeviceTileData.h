#pragma once
// The data side of a device tile: from a scan answer to a filled device model, and the reads of a
// reconnect. The desktop adds placement, pictures and the credentials dialog around these.

#include <cstdint>

#include "discovery/DeviceModel.h"
#include "discovery/DiscoveredPlc.h"
#include "protocol/SynZebLinkL3.h"

namespace corvane {

// Builds the tile data of one answer: reads the controller once (ReadPlcInfo) and marks the model
// connectable and open (0, with the program information), connectable and locked (1), or not
// connectable (anything else); then stores CPU type, firmware and dotted address and enables clicks.
// Returns ReadPlcInfo's result.
int FillDeviceModel(DeviceModel& model, const TDiscoveredPLC& answer, TSynZebLinkL3& com, uint16_t port,
                    int timeoutMs);

// The reads of a tile click, without the dialog: ReadPlcInfo on the model's address; on 0 the network
// configuration too, and a model that answered both is highlighted. On 1 the model is marked
// connectable and locked and the caller asks for credentials (LoginToPlc, then RefreshAfterLogin).
// Returns ReadPlcInfo's result.
int RefreshDeviceModel(DeviceModel& model, TSynZebLinkL3& com, uint16_t port, int timeoutMs);

// After a granted login: program information and network configuration again. True when both were
// read (the model is then connectable, filled and highlighted); false marks it not connectable.
bool RefreshAfterLogin(DeviceModel& model, TSynZebLinkL3& com, uint16_t port, int timeoutMs);

}  // namespace corvane
