#pragma once
// The AUTO transfer mode's choice between one and five connections.
#include <cstdint>
#include <string>

#include "operations/TransferMode.h"
#include "protocol/SynZebLinkL3.h"

namespace corvane {

// Firmware text "major.minor" as major * 256 + minor; 0 when it is not two numbers.
uint32_t FirmwareVersionNumber(const std::string& text);

inline constexpr int kAutoModeFailed = 3;
// Needs an identified `com`. SLOW for series K and L below 6.5 and for a controller whose first
// configured interface address differs from `address`; else FAST. Returns 0 with `chosen` set,
// 1 access refused, 2 canceled, kAutoModeFailed when the firmware or configuration could not be read.
int ChooseAutoMode(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs,
                   TransferMode& chosen);

}  // namespace corvane
