#pragma once
// SHA-256 (FIPS 180-4) for the checksums of archive entries; streaming, so a large card file never
// has to sit in memory whole.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

class Sha256 {
 public:
  Sha256() { Reset(); }
  void Reset();
  void Update(const uint8_t* data, std::size_t length);
  // The digest; the object must be Reset before it hashes again.
  std::array<uint8_t, 32> Finish();

 private:
  void Transform(const uint8_t* block);

  uint32_t state_[8];
  uint64_t bits_ = 0;
  uint8_t buffer_[64];
  std::size_t used_ = 0;
};

// The 64 lower-case hexadecimal digits (as sha256sum prints them) of the digest of `data`.
std::string Sha256Hex(std::string_view data);
std::string HexText(const std::array<uint8_t, 32>& digest);

}  // namespace corvane
