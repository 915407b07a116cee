#pragma once
// The write-corruption fault: which configured byte, if any, a write of [start, start + count) of
// one target covers.
#include <cstdint>
#include <string>
#include <vector>

#include "plcsim/Faults.h"

namespace plcsim {

// Consumes one use of the first fault of `target` (compared by `same`) whose byte lies in the
// written range and returns that byte's offset from `start`; -1 when none applies.
template <class Same>
int64_t TakeCorruption(std::vector<WriteCorruption>& list, Same same, uint64_t start, uint64_t count) {
  for (WriteCorruption& f : list) {
    if (f.times == 0 || !same(f.target) || f.offset < start || f.offset >= start + count) continue;
    if (f.times > 0) --f.times;
    return static_cast<int64_t>(f.offset - start);
  }
  return -1;
}

}  // namespace plcsim
