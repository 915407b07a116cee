#pragma once
// Layer 3: program, registers, databox and disk files between PC files and the controller.
// Failures leave a code in Layer3Error, with the lower layers' codes still in place.
#include <cstdint>

#include "protocol/SynZebLinkL2.h"

namespace corvane {

class TSynZebLinkL3 : public TSynZebLinkL2 {
 public:
  uint32_t Layer3Error = 0;
};

}  // namespace corvane
