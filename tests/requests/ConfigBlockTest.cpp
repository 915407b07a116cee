// The configuration-block check on its own: bytes in, verdict and interfaces out.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ConfigBlockBuilder.h"
#include "discovery/DiscoveredPlc.h"
#include "discovery/NetworkConfig.h"

namespace corvane {
namespace {

using test::BuildBlock;
using test::InterfaceRecord;
using test::Reseal;
using test::TypicalBlock;

// One interface whose address, mask and gateway all differ, so a swapped field would show.
const std::vector<test::InterfaceText> kOne = {{"192.168.2.10", "255.255.255.0", "192.168.2.1"}};

// Only the verdict matters here; the decoded interfaces are thrown away.
ConfigBlockVerdict Verdict(const std::vector<uint8_t>& block) {
  NetworkConfig config;
  return DecodeConfigBlock(block.data(), block.size(), config).verdict;
}

TEST(ConfigBlockTest, DecodesTheInterfacesOfASoundBlock) {
  const std::vector<uint8_t> block = TypicalBlock(kOne);
  NetworkConfig config;
  const ConfigBlockCheck check = DecodeConfigBlock(block.data(), block.size(), config);
  ASSERT_EQ(check.verdict, ConfigBlockVerdict::Sound) << check.reason;
  EXPECT_EQ(config.count, 1);
  EXPECT_EQ(DottedAddress(config.entries[0].address), "192.168.2.10");
  EXPECT_EQ(DottedAddress(config.entries[0].mask), "255.255.255.0");
  EXPECT_EQ(DottedAddress(config.entries[0].gateway), "192.168.2.1");
  // Unused slots stay zero.
  EXPECT_EQ(config.entries[1], NetworkInterfaceEntry{});
}

TEST(ConfigBlockTest, KeepsFourInterfacesButReportsTheWholeCount) {
  std::vector<test::InterfaceText> six;
  for (int i = 1; i <= 6; ++i) six.push_back({"10.0.0." + std::to_string(i), "255.0.0.0", "10.0.0.254"});
  const std::vector<uint8_t> block = TypicalBlock(six);
  NetworkConfig config;
  ASSERT_EQ(DecodeConfigBlock(block.data(), block.size(), config).verdict, ConfigBlockVerdict::Sound);
  // `count` reports all six interfaces in the block, while the entries keep only the first four,
  // so entries[3] is the fourth.
  EXPECT_EQ(config.count, 6);
  EXPECT_EQ(DottedAddress(config.entries[3].address), "10.0.0.4");
}

TEST(ConfigBlockTest, ChecksumWordRightAtTheEndOfTheBytesReadIsAccepted) {
  // A filler record that puts the end record at 236, so the checksum word occupies bytes 238 and 239.
  const std::vector<uint8_t> block =
      BuildBlock({{0x01, 1, 204, std::vector<uint8_t>(204, 0x11)}, InterfaceRecord(kOne)});
  // Head 4 + filler 4 + 204 + interface record 4 + 20 + end record 2 = 238 = L, and the checksum
  // word takes 238 and 239, the last two of the 240 bytes.
  ASSERT_EQ(block.size(), 240u);
  ASSERT_EQ((block[0] << 8) | block[1], 238);
  EXPECT_EQ(Verdict(block), ConfigBlockVerdict::Sound);
}

struct Spoiled {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> spoil;
  ConfigBlockVerdict expected;
};

// Test names and failure messages show the case by its name.
void PrintTo(const Spoiled& c, std::ostream* os) {
  *os << c.name;
}

// Each case takes a sound TypicalBlock, spoils it and expects a refusal with the given verdict.
class SpoiledBlockTest : public testing::TestWithParam<Spoiled> {};

TEST_P(SpoiledBlockTest, IsRefused) {
  std::vector<uint8_t> block = TypicalBlock(kOne);
  GetParam().spoil(block);
  NetworkConfig config;
  // The config is dirtied first, so the later equality shows the refusal cleared every field.
  config.count = 9;  // whatever a refused block leaves must be all zero
  config.entries[2].address = 1;
  EXPECT_EQ(DecodeConfigBlock(block.data(), block.size(), config).verdict, GetParam().expected);
  EXPECT_EQ(config, NetworkConfig{});
}

// Writes the big-endian length L into bytes 0 and 1 without resealing, so the checksum is read
// from the new offset.
void SetLength(std::vector<uint8_t>& b, unsigned l) {
  b[0] = static_cast<uint8_t>(l >> 8);
  b[1] = static_cast<uint8_t>(l);
}

// BlockBad marks a block whose head, length, checksum or record walk fails; InterfacesBad marks a
// sound block whose interface record is missing or does not fit. In the last case the items start
// at 202 (head 4, filler 4 + 190, record head 4), and four of them 20 bytes apart end at 282.
INSTANTIATE_TEST_SUITE_P(
    Blocks, SpoiledBlockTest,
    testing::Values(
        Spoiled{"LengthAbove240", [](auto& b) { SetLength(b, 241); }, ConfigBlockVerdict::BlockBad},
        Spoiled{"LengthFFFF", [](auto& b) { SetLength(b, 0xFFFF); }, ConfigBlockVerdict::BlockBad},
        // 239 and 240 would put the checksum word (partly) beyond the 240 bytes read.
        Spoiled{"ChecksumWordCrossesTheEnd", [](auto& b) { SetLength(b, 239); },
                ConfigBlockVerdict::BlockBad},
        Spoiled{"LengthZeroChecksOverNothing", [](auto& b) { SetLength(b, 0); },
                ConfigBlockVerdict::BlockBad},
        Spoiled{"FormatOne",
                [](auto& b) {
                  // Byte 2 is the format and byte 3 the version; resealing makes the checksum
                  // right again, so only the changed byte can cause the refusal.
                  b[2] = 1;
                  Reseal(b);
                },
                ConfigBlockVerdict::BlockBad},
        Spoiled{"VersionThree",
                [](auto& b) {
                  b[3] = 3;
                  Reseal(b);
                },
                ConfigBlockVerdict::BlockBad},
        Spoiled{"VersionZero",
                [](auto& b) {
                  b[3] = 0;
                  Reseal(b);
                },
                ConfigBlockVerdict::BlockBad},
        Spoiled{"ChecksumOffByOne",
                [](auto& b) {
                  // The checksum word is big-endian at L, so raising its low byte by one breaks
                  // only the sum.
                  const std::size_t l = (b[0] << 8) | b[1];
                  b[l + 1] = static_cast<uint8_t>(b[l + 1] + 1);
                },
                ConfigBlockVerdict::BlockBad},
        Spoiled{"RecordJumpsOutOfTheBlock",
                [](auto& b) {
                  // The first record's head is at 4, so byte 5 is its item count.
                  b[5] = 0xFF;  // first record: 255 items of 4 bytes
                  Reseal(b);
                },
                ConfigBlockVerdict::BlockBad},
        Spoiled{"NoEndRecord",
                [](auto& b) {
                  // A block of zeros with L = 10, format 2 and version 2 passes the head checks,
                  // but its record walk never finds a 0xFF end record.
                  b = std::vector<uint8_t>(240, 0);
                  b[1] = 10;
                  b[2] = 2;
                  b[3] = 2;
                  Reseal(b);
                },
                ConfigBlockVerdict::BlockBad},
        Spoiled{"NoInterfaceRecord",
                [](auto& b) {
                  // Without a type-2 record the block itself is sound, so the refusal comes from
                  // the interface check alone.
                  b = BuildBlock({{0x01, 1, 4, {0, 1, 0, 0}}, {0x11, 1, 2, {0x89, 0}}});
                },
                ConfigBlockVerdict::InterfacesBad},
        Spoiled{"InterfaceRecordBehindTheEnd",
                [](auto& b) {
                  b = BuildBlock({{0x01, 1, 4, {0, 1, 0, 0}}});
                  // After the end record at L - 2 and the checksum word at L, a type-2 head at L +
                  // 2 lies outside the records and must be ignored.
                  const std::size_t l = (b[0] << 8) | b[1];
                  b[l + 2] = 0x02;  // a type-2 head after the end record and its checksum
                  b[l + 3] = 1;
                  b[l + 4] = 20;
                },
                ConfigBlockVerdict::InterfacesBad},
        Spoiled{"InterfaceItemsLeaveTheBlock",
                [](auto& b) {
                  // Four items announced with a size of 1: the record itself is short, but the items are
                  // taken 20 bytes apart and would run past byte 240.
                  b = BuildBlock({{0x01, 1, 190, std::vector<uint8_t>(190, 0)}, {0x02, 4, 1, {1, 2, 3, 4}}});
                },
                ConfigBlockVerdict::InterfacesBad}),
    [](const testing::TestParamInfo<Spoiled>& info) { return std::string(info.param.name); });

TEST(ConfigBlockTest, NeverReadsPastTheBytesGiven) {
  const std::vector<uint8_t> block = TypicalBlock(kOne);
  const std::size_t l = (block[0] << 8) | block[1];
  NetworkConfig config;
  // Cut just before the checksum word ends: the check must refuse without touching byte l + 1.
  std::vector<uint8_t> cut(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(l + 1));
  EXPECT_EQ(DecodeConfigBlock(cut.data(), cut.size(), config).verdict, ConfigBlockVerdict::BlockBad);
  // Three bytes do not even hold the whole head.
  EXPECT_EQ(DecodeConfigBlock(block.data(), 3, config).verdict, ConfigBlockVerdict::BlockBad);
  // A null pointer with zero length is refused without being read.
  EXPECT_EQ(DecodeConfigBlock(nullptr, 0, config).verdict, ConfigBlockVerdict::BlockBad);
}

}  // namespace
}  // namespace corvane
