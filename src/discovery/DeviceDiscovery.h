#pragma once
// From a scan or search to the device area: the answers, in display order, handed one by one to the
// caller's tile builder.

#include <functional>
#include <string>
#include <vector>

#include "DiscoveredPlc.h"
#include "DiscoverySockets.h"
#include "DiscoveryWait.h"

namespace corvane {

// Builds and shows the tile of one answer.
using AddDeviceTileFunction = std::function<void(const TDiscoveredPLC&)>;

// Orders the answers (see SortAnswers) and hands each to `addTile`.
void AddDeviceTiles(std::vector<TDiscoveredPLC> answers, const AddDeviceTileFunction& addTile);

// Scans and, when controllers answered, hands them over in display order. Returns the scan's result:
// negative for a failed scan, 0 when nothing answered, else the number of tiles handed over.
int ScanForDevices(int port, int timeoutMs, const WaitFunction& wait, const AddDeviceTileFunction& addTile,
                   DiscoverySockets& sockets = SystemSockets());

// Searches one address and hands the answer over when there is one. Returns the search's result
// (1 found, negative otherwise).
int SearchForDevice(const std::string& address, int port, int timeoutMs, const WaitFunction& wait,
                    const AddDeviceTileFunction& addTile, DiscoverySockets& sockets = SystemSockets());

}  // namespace corvane
