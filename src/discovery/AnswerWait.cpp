#include "AnswerWait.h"

#include <algorithm>

namespace corvane {

bool SeveralMayAnswer(std::uint32_t address, const std::vector<std::uint32_t>& localBroadcasts) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address);  // network order: first octet first
  if (bytes[3] == 255) return true;
  if ((bytes[0] & 0xF0) == 0xE0) return true;
  return std::find(localBroadcasts.begin(), localBroadcasts.end(), address) != localBroadcasts.end();
}

void WaitForAnswer(DiscoverySockets& sockets, int socket, int timeoutMs, bool severalMayAnswer,
                   const WaitFunction& wait) {
  if (severalMayAnswer) {
    if (wait) {
      wait(timeoutMs);
    } else {
      SleepWait(timeoutMs);
    }
    return;
  }
  if (!wait) {
    sockets.WaitReadable(socket, timeoutMs);
    return;
  }
  for (int spent = 0; !sockets.WaitReadable(socket, 0) && spent < timeoutMs;) {
    const int step = std::min(kAnimationStepMs, timeoutMs - spent);
    wait(step);
    spent += step;
  }
}

}  // namespace corvane
