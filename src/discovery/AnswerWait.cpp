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
  // The socket itself is waited on, so the wait ends the moment the answer is there. A wait
  // function only draws: one frame before the first step and one after each, as WaitAnimated does.
  if (wait) wait(0);
  for (int spent = 0; spent < timeoutMs;) {
    const int step = wait ? std::min(kAnimationStepMs, timeoutMs - spent) : timeoutMs - spent;
    if (sockets.WaitReadable(socket, step)) return;
    spent += step;
    if (wait) wait(0);
  }
}

}  // namespace corvane
