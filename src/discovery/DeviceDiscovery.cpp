/*
 * Runs a network scan or a single-address query and passes the answers, sorted, to the caller's
 * tile callback.
 */
#include "DeviceDiscovery.h"

#include "AnswerOrder.h"
#include "QueryAddress.h"
#include "ScanNetwork.h"

namespace corvane {

void AddDeviceTiles(std::vector<TDiscoveredPLC> answers, const AddDeviceTileFunction& addTile) {
  SortAnswers(answers);
  // The answers are sorted even without a callback, but then none are handed over.
  if (!addTile) return;
  for (const TDiscoveredPLC& answer : answers) addTile(answer);
}

int ScanForDevices(int port, int timeoutMs, const WaitFunction& wait, const AddDeviceTileFunction& addTile,
                   DiscoverySockets& sockets) {
  std::vector<TDiscoveredPLC> answers;
  const int result = ScanNetwork(port, timeoutMs, answers, wait, sockets);
  // Answers are handed over only for a positive result, so a failed or empty scan adds no tiles.
  if (result > 0) AddDeviceTiles(std::move(answers), addTile);
  return result;
}

int SearchForDevice(const std::string& address, int port, int timeoutMs, const WaitFunction& wait,
                    const AddDeviceTileFunction& addTile, DiscoverySockets& sockets) {
  TDiscoveredPLC answer;
  const int result = QueryAddress(address, port, answer, timeoutMs, wait, sockets);
  // Any result at or above kQueryFound adds the answer as a tile.
  if (result >= kQueryFound && addTile) addTile(answer);
  return result;
}

}  // namespace corvane
