#pragma once
// The scratchpad areas of services 11 and 12: X, Y, S (codes 0-2), the register area R (3) and the
// databox (128). The area byte carries address bits 16 and up for the databox.
#include <cstdint>
#include <string>

#include "Bytes.h"

namespace plcsim {

enum AreaCode : int { kAreaX = 0, kAreaY = 1, kAreaS = 2, kAreaR = 3, kAreaDatabox = 128 };

class Scratchpad {
 public:
  void Build(uint32_t smallBytes, uint32_t registerBytes, uint32_t databoxBytes);

  // Decodes the wire form (area byte, 16-bit address, count) and checks the range. Empty text on success.
  std::string Read(uint8_t areaByte, uint16_t address, size_t count, Bytes& out) const;
  std::string Write(uint8_t areaByte, uint16_t address, const uint8_t* data, size_t count);

  // Direct access by area code and full address, for tests and images.
  Bytes* Area(int area);
  const Bytes* Area(int area) const;

 private:
  // Area and full address for an area byte; nullptr for an unknown area.
  const Bytes* Locate(uint8_t areaByte, uint16_t address, uint32_t& full) const;

  Bytes x_, y_, s_, r_, databox_;
};

}  // namespace plcsim
