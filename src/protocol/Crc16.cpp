/*
 * Runs the CRC bit by bit: each byte is XORed into the register's top byte, then shifted eight
 * times, XORing 0x0049 whenever a set top bit leaves.
 */
#include "protocol/Crc16.h"

namespace corvane {

uint16_t Crc16(const uint8_t* data, std::size_t length) {
  uint16_t crc = 0;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x0049) : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

}  // namespace corvane
