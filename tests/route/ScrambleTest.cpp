/*
 * Checks the byte chain behind text and binary scrambling: each byte becomes the previous output
 * minus the plain byte minus one, beginning from a start byte. Text results are upper-case hex
 * pairs led by the start byte, and each scramble is undone by its unscramble.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "route/RouteScramble.h"

namespace corvane::Kelo {
namespace {

TEST(ScrambleText, FollowsTheChainFromTheStartByte) {
  // 0x10 - 'A'(0x41) - 1 = 0xCE; 0xCE - 'B'(0x42) - 1 = 0x8B.
  EXPECT_EQ(ScrambleText("AB", 0x10), "10CE8B");
  EXPECT_EQ(ScrambleText("", 0x7F), "7F");
}

TEST(ScrambleText, EmptyTextGivesTwoDigitsThatReadBackEmpty) {
  // With no start byte given, one is still emitted, so empty text yields two digits.
  const std::string digits = ScrambleText("");
  ASSERT_EQ(digits.size(), 2u);
  EXPECT_EQ(UnscrambleText(digits), std::string());
}

TEST(ScrambleText, RoundTripsAnyTextWithAnyStart) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::string text(random() % 40, '\0');
    for (char& c : text) c = static_cast<char>(random() % 256);
    const std::string digits = ScrambleText(text);
    // Two digits per byte plus two for the start byte; 40 bytes give 82 digits.
    EXPECT_EQ(digits.size(), 2 * text.size() + 2);
    EXPECT_EQ(UnscrambleText(digits), text);
  }
}

TEST(UnscrambleText, RefusesWhatIsNotUpperCaseHexPairs) {
  // Odd lengths, lower case, a non-hex letter and a space are refused, and so is "", which lacks
  // even the start pair.
  for (const char* digits : {"", "1", "10c", "10ce", "1G", "10 E"})
    EXPECT_FALSE(UnscrambleText(digits)) << digits;
}

TEST(ScrambleBytes, OneBytePayloadStaysAsItIs) {
  uint8_t one = 0xA5;
  ScrambleBytes(&one, 1);
  // A single byte has nothing after it to chain, so it is unchanged both ways.
  EXPECT_EQ(one, 0xA5);
  UnscrambleBytes(&one, 1);
  EXPECT_EQ(one, 0xA5);
}

TEST(ScrambleBytes, RoundTripsRandomBlocksAndChangesThem) {
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> block(2 + random() % 1500);
    for (uint8_t& b : block) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> copy = block;
    ScrambleBytes(copy.data(), copy.size());
    // The first byte seeds the chain and is never changed.
    EXPECT_EQ(copy[0], block[0]);
    UnscrambleBytes(copy.data(), copy.size());
    EXPECT_EQ(copy, block);
  }
  std::vector<uint8_t> plain = {1, 2, 3, 4};
  ScrambleBytes(plain.data(), plain.size());
  // b1 = 1 - 2 - 1 = 0xFE, b2 = 0xFE - 3 - 1 = 0xFA, b3 = 0xFA - 4 - 1 = 0xF5
  EXPECT_EQ(plain, (std::vector<uint8_t>{1, 0xFE, 0xFA, 0xF5}));
}

}  // namespace
}  // namespace corvane::Kelo
