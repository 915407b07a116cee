// Series rules and the decoding of the identity block, program header and memory sizes.
#include <gtest/gtest.h>

#include <vector>

#include "protocol/Blocks.h"
#include "protocol/ByteOrder.h"
#include "protocol/Crc16.h"
#include "protocol/SynZebLinkL2.h"

namespace corvane {
namespace {

std::vector<uint8_t> IdentityBytes(char series) {
  std::vector<uint8_t> b(68, 0);
  b[0] = 68;
  b[11] = static_cast<uint8_t>(series);
  wire::PutBe32(&b[18], 0x100000);
  wire::PutBe16(&b[22], 0x8000);
  wire::PutBe32(&b[60], 0x200000);
  wire::PutBe16(&b[64], 0x1000);
  wire::PutBe16(&b[66], Crc16(b.data(), 66));
  return b;
}

TEST(BlocksTest, SeriesRules) {
  struct Case {
    char series;
    bool extended;
    bool tables;
    bool scales;
  };
  const Case cases[] = {{'A', false, false, false}, {'B', false, true, false}, {'C', true, true, false},
                        {'G', true, true, false},   {'K', true, true, true},   {'L', true, true, true},
                        {'M', false, false, false}, {'S', false, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsExtendedSeriesLetter(c.series), c.extended) << c.series;
    EXPECT_EQ(HasTableMemory(c.series), c.tables) << c.series;
    EXPECT_EQ(ScalesMemorySizes(c.series), c.scales) << c.series;
  }
}

TEST(BlocksTest, IdentityBlockChecks) {
  IdentityBlock block;
  auto k = IdentityBytes('K');
  ASSERT_TRUE(DecodeIdentityBlock(k.data(), k.size(), block));
  EXPECT_EQ(block.seriesLetter, 'K');
  EXPECT_EQ(block.entries[0].address, 0x100000u);
  EXPECT_EQ(block.entries[7].address, 0x200000u);  // table memory kept for extended series

  auto a = IdentityBytes('A');
  ASSERT_TRUE(DecodeIdentityBlock(a.data(), a.size(), block));
  EXPECT_EQ(block.entries[7].address, 0u);  // and dropped for the others

  auto badCrc = k;
  badCrc[30] ^= 1;
  EXPECT_FALSE(DecodeIdentityBlock(badCrc.data(), badCrc.size(), block));
  auto wrongLength = k;
  wrongLength[0] = 67;
  wire::PutBe16(&wrongLength[66], Crc16(wrongLength.data(), 66));
  EXPECT_FALSE(DecodeIdentityBlock(wrongLength.data(), wrongLength.size(), block));
  EXPECT_FALSE(DecodeIdentityBlock(k.data(), 67, block));
}

TEST(BlocksTest, HeaderRunTimeBitsAreIgnoredAndCleared) {
  uint8_t bytes[42] = {};
  wire::PutBe16(bytes, 42);
  bytes[12] = 0x03;
  wire::PutBe16(bytes + 40, Crc16(bytes, 40));
  ProgramHeader header;
  bytes[12] = 0xF3;
  ASSERT_TRUE(CheckProgramHeader(bytes, header));
  EXPECT_EQ(bytes[12], 0x03);
  EXPECT_EQ(header.Word(12), 0x0300);
  bytes[13] = 1;
  EXPECT_FALSE(CheckProgramHeader(bytes, header));
}

TEST(BlocksTest, MemorySizesScaleByKilobyteForSomeSeries) {
  uint8_t bytes[58] = {};
  wire::PutBe16(bytes + 30, 64);
  wire::PutBe32(bytes + 42, 5000);
  MemorySizes sizes;
  DecodeMemorySizes(bytes, 'K', sizes);
  EXPECT_EQ(sizes.RegisterAreaSize(), 65536u);
  EXPECT_EQ(sizes.DataboxSize(), 5000u);  // 32-bit values are never scaled
  DecodeMemorySizes(bytes, 'G', sizes);
  EXPECT_EQ(sizes.RegisterAreaSize(), 64u);
}

TEST(BlocksTest, EepromSwitchWalk) {
  uint8_t block[230] = {};
  // Record of type 2 with 2 x 3 data bytes, then the switch record.
  block[4] = 2;
  block[5] = 2;
  block[6] = 3;
  block[14] = 0x11;
  block[15] = 1;
  block[16] = 1;
  EXPECT_EQ(FindEepromSwitch(block, sizeof block), 18);
  // A record that points past the end ends the walk without a switch.
  block[14] = 5;
  block[15] = 255;
  block[16] = 255;
  EXPECT_EQ(FindEepromSwitch(block, sizeof block), -1);
  // A switch record in the last four bytes has no data byte inside the block.
  uint8_t tail[12] = {};
  tail[4] = 0;
  tail[5] = 1;
  tail[6] = 4;
  EXPECT_EQ(FindEepromSwitch(tail, sizeof tail), -1);
}

}  // namespace
}  // namespace corvane
