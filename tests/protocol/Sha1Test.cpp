// SHA-1 against the FIPS 180-1 messages, piecewise updates, padding boundaries and sha1sum.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "route/Sha1.h"

namespace corvane {
namespace {

// Feeds the data in slices of `piece` bytes (the last may be shorter) and returns the 40-character
// uppercase hex digest; `text` has room for the terminating zero.
std::string HashPieces(const std::vector<uint8_t>& data, std::size_t piece) {
  CSHA1 sha;
  sha.Reset();
  for (std::size_t i = 0; i < data.size(); i += piece) {
    const std::size_t n = std::min(piece, data.size() - i);
    sha.Update(data.data() + i, static_cast<uint32_t>(n));
  }
  sha.Finish();
  char text[41];
  sha.DigestText(text, CSHA1::rtHex);
  return text;
}

TEST(Sha1Test, PublishedMessages) {
  EXPECT_EQ(Sha1Hex("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
  const std::vector<uint8_t> million(1000000, 'a');
  // The million 'a' bytes go in as a single Update call.
  EXPECT_EQ(HashPieces(million, 1000000), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
  EXPECT_EQ(Sha1Hex(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

TEST(Sha1Test, PiecesOfEverySizeGiveTheSameDigest) {
  std::vector<uint8_t> data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  const std::string whole = HashPieces(data, data.size());
  // Piece sizes from 1 to 130 cross the 64-byte block edge in every position, including slices
  // smaller than, equal to and twice a block.
  for (std::size_t piece = 1; piece <= 130; ++piece) EXPECT_EQ(HashPieces(data, piece), whole) << piece;
}

TEST(Sha1Test, PaddingBoundaries) {
  // 55 bytes fit one final block with the length; 56 need two; 64 is a whole block.
  EXPECT_EQ(Sha1Hex(std::string(55, 'a')), "C1C8BBDC22796E28C0E15163D20899B65621D65A");
  EXPECT_EQ(Sha1Hex(std::string(56, 'a')), "C2DB330F6083854C99D4B5BFB6E8F29F201BE699");
  EXPECT_EQ(Sha1Hex(std::string(64, 'a')), "0098BA824B5C16427BD7A1122A5A442A25EC644D");
}

TEST(Sha1Test, EmptyUpdatesWithoutABufferChangeNothing) {
  CSHA1 sha;
  sha.Reset();
  sha.Update(nullptr, 0);
  sha.Update(reinterpret_cast<const uint8_t*>("abc"), 3);
  sha.Update(nullptr, 0);
  sha.Finish();
  char text[41];
  sha.DigestText(text, CSHA1::rtHex);
  EXPECT_STREQ(text, "A9993E364706816ABA3E25717850C26C9CD0D89D");
  // A default string_view has a null data pointer, and it must still hash like the empty message.
  EXPECT_EQ(Sha1Hex(std::string_view{}), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

TEST(Sha1Test, ReportForms) {
  CSHA1 sha;
  sha.Reset();
  sha.Update(reinterpret_cast<const uint8_t*>("abc"), 3);
  sha.Finish();
  char text[64];
  // The decimal form writes each digest byte as a decimal number with no separator: A9 becomes 169
  // and 99 becomes 153.
  sha.DigestText(text, CSHA1::rtDecimal);
  EXPECT_STREQ(text, "1691536254716129106186623711312080194108156208216157");
  // 2 is not a known report type, so the error text is written in place of a digest.
  sha.DigestText(text, 2);
  EXPECT_STREQ(text, "Error: Unknown report type!");
  sha.DigestText(nullptr, CSHA1::rtHex);  // no buffer: nothing happens
}

TEST(Sha1Test, RandomInputsMatchSha1sum) {
  if (std::system("command -v sha1sum >/dev/null 2>&1") != 0) GTEST_SKIP() << "sha1sum is not installed";
  // A fixed seed makes every run use the same lengths, bytes and piece sizes.
  std::mt19937 random(12345);
  const std::string path = ::testing::TempDir() + "sha1_random.bin";
  for (int round = 0; round < 8; ++round) {
    std::vector<uint8_t> data(random() % 3000);
    for (auto& b : data) b = static_cast<uint8_t>(random());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    FILE* pipe = popen(("sha1sum " + path).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char expected[41] = {};
    // sha1sum prints the 40 hex digits first, followed by the file name, so only those 40
    // characters are read.
    ASSERT_EQ(std::fread(expected, 1, 40, pipe), 40u);
    pclose(pipe);
    std::string upper(expected);
    // sha1sum prints lower-case hex, while DigestText prints upper case.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The piece size is random from 1 to 100, so streaming is checked on inputs of up to 2999
    // bytes.
    EXPECT_EQ(HashPieces(data, 1 + random() % 100), upper) << data.size();
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace corvane
