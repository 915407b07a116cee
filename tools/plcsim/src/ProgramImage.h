#pragma once
// Builds the bytes of a loaded program (header, program information, data descriptor, code filler and
// tables) from a short description, and reads the figures back out of a header.
#include <string>

#include "Bytes.h"
#include "plcsim/ControllerConfig.h"

namespace plcsim {

inline constexpr size_t kHeaderLength = 42;
inline constexpr size_t kProgramInfoLength = 55;
inline constexpr size_t kProgramInfoOffset = 42;
inline constexpr size_t kDescriptorOffset = 98;

struct ProgramBytes {
  Bytes code;
  Bytes tables;
};

// `targetDefault` names the controller type used when the description leaves the target empty.
// Empty error text on success.
std::string BuildProgram(char series, const ProgramDescription& description, const std::string& targetDefault,
                         uint32_t maxProgramSize, uint32_t tableCapacity, ProgramBytes& out);

// True when the 42 bytes hold a valid header: word 0 is 42 and the CRC checks with byte 12's upper four
// bits cleared.
bool HeaderValid(const uint8_t* header);

// The EEPROM programming total as the service tool computes it from the header.
uint32_t ProgramSizeFromHeader(char series, const uint8_t* header);

}  // namespace plcsim
