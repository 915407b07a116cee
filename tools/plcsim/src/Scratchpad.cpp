/*
 * Holds five byte areas that Build sizes and zeroes; X, Y and S share one size. Read and Write
 * both go through Locate, which maps the wire area byte and 16-bit address to an area and a full
 * offset. They then reject unknown areas, zero counts, requests that run past the 64 KiB window of
 * the 16-bit address, and requests that run past the end of the area.
 */
#include "Scratchpad.h"

#include <cstring>

namespace plcsim {

void Scratchpad::Build(uint32_t smallBytes, uint32_t registerBytes, uint32_t databoxBytes) {
  x_.assign(smallBytes, 0);
  y_.assign(smallBytes, 0);
  s_.assign(smallBytes, 0);
  r_.assign(registerBytes, 0);
  databox_.assign(databoxBytes, 0);
}

Bytes* Scratchpad::Area(int area) {
  // The non-const overload reuses the const switch; casting const away is valid because the
  // members themselves are not const.
  return const_cast<Bytes*>(static_cast<const Scratchpad*>(this)->Area(area));
}

const Bytes* Scratchpad::Area(int area) const {
  switch (area) {
    case kAreaX:
      return &x_;
    case kAreaY:
      return &y_;
    case kAreaS:
      return &s_;
    case kAreaR:
      return &r_;
    case kAreaDatabox:
      return &databox_;
    default:
      return nullptr;
  }
}

const Bytes* Scratchpad::Locate(uint8_t areaByte, uint16_t address, uint32_t& full) const {
  // Only the databox is large enough to need the high address bits in the area byte.
  if (areaByte & 0x80) {
    // Example: area byte 0x81 with address 0x0010 gives full offset 0x10010 in the databox.
    full = (uint32_t{areaByte & 0x7Fu} << 16) | address;
    return &databox_;
  }
  full = address;
  // With bit 7 clear only codes 0..3 match, and any other value gives nullptr.
  return Area(areaByte);
}

std::string Scratchpad::Read(uint8_t areaByte, uint16_t address, size_t count, Bytes& out) const {
  uint32_t full = 0;
  const Bytes* area = Locate(areaByte, address, full);
  if (area == nullptr) return "unknown scratchpad area";
  if (count == 0) return "scratchpad read of 0 bytes";
  // Example: address 0xFFF0 with count 0x20 is rejected even when the full databox offset would
  // fit.
  if (size_t{address} + count > 0x10000) return "scratchpad request crosses a 64 KiB boundary";
  // Computed in 64 bits so that the sum cannot wrap.
  if (uint64_t{full} + count > area->size()) return "scratchpad read beyond the area";
  out.assign(area->begin() + full, area->begin() + full + static_cast<std::ptrdiff_t>(count));
  return {};
}

std::string Scratchpad::Write(uint8_t areaByte, uint16_t address, const uint8_t* data, size_t count) {
  uint32_t full = 0;
  const Bytes* area = Locate(areaByte, address, full);
  if (area == nullptr) return "unknown scratchpad area";
  if (count == 0) return "scratchpad write of 0 bytes";
  if (size_t{address} + count > 0x10000) return "scratchpad request crosses a 64 KiB boundary";
  if (uint64_t{full} + count > area->size()) return "scratchpad write beyond the area";
  std::memcpy(const_cast<Bytes*>(area)->data() + full, data, count);
  return {};
}

}  // namespace plcsim
