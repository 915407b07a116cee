#pragma once
// SHA-1 (FIPS 180-1) with a text report of the digest. Both password exchanges of the system
// (controller login, routing-service login) answer a challenge with this digest.
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

class CSHA1 {
 public:
  enum ReportType { rtHex = 0, rtDecimal = 1 };

  CSHA1();
  ~CSHA1();
  CSHA1(const CSHA1&) = delete;
  CSHA1& operator=(const CSHA1&) = delete;

  void Reset();
  void Update(const uint8_t* data, uint32_t length);
  void Finish();
  // Writes a zero-terminated text: 41 bytes for rtHex, 61 for rtDecimal. Does nothing without a buffer.
  void DigestText(char* text, int form) const;
  const uint8_t* Digest() const { return digest_; }

 private:
  void Transform(const uint8_t* block);

  uint32_t state_[5];
  uint32_t count_[2];  // message bits so far, low word first
  uint8_t buffer_[64];
  uint8_t digest_[20];
  uint32_t work_[80];
};

// The 40 upper-case hexadecimal digits of the SHA-1 digest of `text`.
std::string Sha1Hex(std::string_view text);

}  // namespace corvane
