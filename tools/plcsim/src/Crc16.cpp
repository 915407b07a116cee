/*
 * Computes the block checksum bit by bit, feeding each byte into the top of the register, most
 * significant bit first.
 */
#include "Crc16.h"

namespace plcsim {

uint16_t Crc16(const uint8_t* data, size_t n) {
  uint16_t reg = 0;
  for (size_t i = 0; i < n; ++i) {
    reg = static_cast<uint16_t>(reg ^ (data[i] << 8));
    for (int bit = 0; bit < 8; ++bit) {
      reg = (reg & 0x8000) ? static_cast<uint16_t>((reg << 1) ^ 0x0049) : static_cast<uint16_t>(reg << 1);
    }
  }
  return reg;
}

}  // namespace plcsim
