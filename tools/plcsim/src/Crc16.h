#pragma once
// The controller's block checksum: generator 0x0049, register starting at 0, most significant bit first,
// no final inversion. Stored big-endian at the end of a block, so a run over the whole block yields 0.
#include <cstddef>
#include <cstdint>

namespace plcsim {

uint16_t Crc16(const uint8_t* data, size_t n);

}  // namespace plcsim
