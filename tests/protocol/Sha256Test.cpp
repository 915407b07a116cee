// SHA-256 against the FIPS 180-4 example vectors, and streaming in pieces against one call.
#include <gtest/gtest.h>

#include <string>

#include "route/Sha256.h"

namespace corvane {
namespace {

TEST(Sha256Test, FipsVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopq"
       "rstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // 55, 56 and 64 bytes: the length field just fits into the last block, just does not, and a
      // whole block of message before the padding (digests from sha256sum).
      {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
      {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
      {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sha256Hex(c.message), c.digest) << c.message.size();
}

TEST(Sha256Test, PiecesGiveTheSameDigestAsOneCall) {
  std::string message;
  for (int i = 0; i < 300; ++i) message += static_cast<char>(i * 31);
  for (const std::size_t piece : {1u, 7u, 63u, 64u, 65u, 200u}) {
    Sha256 hash;
    for (std::size_t at = 0; at < message.size(); at += piece) {
      const std::size_t n = std::min(piece, message.size() - at);
      hash.Update(reinterpret_cast<const uint8_t*>(message.data() + at), n);
    }
    EXPECT_EQ(HexText(hash.Finish()), Sha256Hex(message)) << piece;
  }
}

}  // namespace
}  // namespace corvane
