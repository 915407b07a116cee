/*
 * Computes SHA-1 digests: Reset loads the starting state, Update feeds bytes and runs Transform on
 * each full 64-byte block, and Finish pads, appends the bit count, writes digest_ and wipes the
 * working state. DigestText reports the digest as text, and Sha1Hex runs the whole sequence for
 * one string. After Finish the object must be Reset before hashing again.
 */
#include "route/Sha1.h"

#include <cstdio>
#include <cstring>

namespace corvane {
namespace {

uint32_t Rol(uint32_t value, int bits) {
  // Defined only for shifts from 1 to 31; the calls use 1, 5 and 30.
  return (value << bits) | (value >> (32 - bits));
}

// Clearing through a volatile pointer keeps the compiler from dropping the wipe of secret state.
void Wipe(void* data, std::size_t size) {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
  while (size--) *p++ = 0;
}

}  // namespace

CSHA1::CSHA1() {
  std::memset(digest_, 0, sizeof digest_);
  std::memset(buffer_, 0, sizeof buffer_);
  std::memset(work_, 0, sizeof work_);
  Reset();
}

CSHA1::~CSHA1() {
  Reset();
  Wipe(buffer_, sizeof buffer_);
  Wipe(work_, sizeof work_);
  Wipe(digest_, sizeof digest_);
}

void CSHA1::Reset() {
  // The initial hash values fixed by the SHA-1 standard.
  state_[0] = 0x67452301u;
  state_[1] = 0xEFCDAB89u;
  state_[2] = 0x98BADCFEu;
  state_[3] = 0x10325476u;
  state_[4] = 0xC3D2E1F0u;
  count_[0] = count_[1] = 0;
}

void CSHA1::Transform(const uint8_t* block) {
  uint32_t* w = work_;
  for (int i = 0; i < 16; ++i)
    w[i] = (uint32_t{block[4 * i]} << 24) | (uint32_t{block[4 * i + 1]} << 16) |
           (uint32_t{block[4 * i + 2]} << 8) | block[4 * i + 3];
  // Each expanded word is the XOR of four earlier words rotated by one, giving the 80 words the
  // rounds consume.
  for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const uint32_t t = Rol(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rol(b, 30);
    b = a;
    a = t;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
}

void CSHA1::Update(const uint8_t* data, uint32_t length) {
  // Nothing to add; an empty text may come without any buffer at all.
  if (length == 0) return;
  // count_ holds bits, so shifting right by 3 gives bytes and the mask gives how many wait in
  // buffer_; the carry into count_[1] and length >> 29 keep the 64-bit count right once length * 8
  // passes 32 bits.
  const uint32_t pending = (count_[0] >> 3) & 63;
  const uint32_t low = count_[0] + (length << 3);
  if (low < count_[0]) ++count_[1];
  count_[0] = low;
  count_[1] += length >> 29;

  uint32_t i = 0;
  // Compared this way round so that a length near 4 GiB cannot wrap the sum below 64.
  if (length >= 64 - pending) {
    // Worked: with 60 bytes pending and 10 new, 4 bytes complete buffer_ for one Transform, no
    // whole block remains, and the last 6 bytes begin the next buffer.
    i = 64 - pending;
    std::memcpy(buffer_ + pending, data, i);
    Transform(buffer_);
    for (; i + 63 < length; i += 64) Transform(data + i);
    std::memcpy(buffer_, data + i, length - i);
  } else {
    std::memcpy(buffer_ + pending, data, length);
  }
}

void CSHA1::Finish() {
  uint8_t countBytes[8];
  // The count is captured before padding changes it, and written big-endian with the high word
  // first.
  for (int i = 0; i < 8; ++i)
    countBytes[i] = static_cast<uint8_t>(count_[i < 4 ? 1 : 0] >> ((3 - (i & 3)) * 8));

  const uint8_t pad = 0x80;
  const uint8_t zero = 0;
  Update(&pad, 1);
  while ((count_[0] & 511) != 448) Update(&zero, 1);
  Update(countBytes, 8);

  for (int i = 0; i < 20; ++i) digest_[i] = static_cast<uint8_t>(state_[i >> 2] >> ((3 - (i & 3)) * 8));

  // Leave no message data or chaining state behind; the object must be Reset before reuse.
  Wipe(buffer_, sizeof buffer_);
  Wipe(state_, sizeof state_);
  Wipe(count_, sizeof count_);
  Transform(buffer_);
}

void CSHA1::DigestText(char* text, int form) const {
  if (text == nullptr) return;
  if (form == rtHex) {
    for (int i = 0; i < 20; ++i) std::snprintf(text + 2 * i, 3, "%02X", digest_[i]);
    text[40] = '\0';
  } else if (form == rtDecimal) {
    std::size_t pos = 0;
    // Each byte gives one to three decimal digits with no separator, so the text runs to at most
    // 60 digits plus the terminator.
    for (int i = 0; i < 20; ++i) pos += std::snprintf(text + pos, 4, "%u", unsigned{digest_[i]});
    text[pos] = '\0';
  } else {
    std::strcpy(text, "Error: Unknown report type!");
  }
}

std::string Sha1Hex(std::string_view text) {
  CSHA1 sha;
  sha.Reset();
  sha.Update(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
  sha.Finish();
  char hex[41];
  sha.DigestText(hex, CSHA1::rtHex);
  return hex;
}

}  // namespace corvane
