#pragma once
// CRC-16 of the identity block and the program header: polynomial 0x0049, register starting at 0,
// most significant bit first, no final inversion. Over a block that ends with its own CRC
// (stored big-endian) the result is 0.
#include <cstddef>
#include <cstdint>

namespace corvane {

uint16_t Crc16(const uint8_t* data, std::size_t length);

}  // namespace corvane
