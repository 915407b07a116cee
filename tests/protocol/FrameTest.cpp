// Wire vectors: frames, checksums, function codes, CRC, clock bytes, user-name encoding, padding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/Blocks.h"
#include "protocol/Crc16.h"
#include "protocol/Frame.h"
#include "protocol/SynPlcCom.h"

namespace corvane {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds a request from station `source` (default 125) to `destination` and returns exactly the
// bytes BuildFrame reports written.
Bytes Build(int service, const Bytes& data, uint8_t destination = 0, uint8_t source = 125) {
  uint8_t out[kMaxFrameLength];
  const std::size_t n = BuildFrame(service, data.data(), data.size(), destination, source, out);
  return Bytes(out, out + n);
}

// Long frames are 68 L L 68, then destination, source, function code, service and data, then
// checksum and 16; short frames are 10, destination, source, function code, checksum and 16.
TEST(FrameTest, RequestFrames) {
  struct Case {
    const char* what;
    int service;
    Bytes data;
    uint8_t destination;
    Bytes expected;
  };
  const Case cases[] = {
      {"service 1 without data", 1, {}, 0, {0x68, 0x04, 0x04, 0x68, 0x00, 0x7D, 0x6C, 0x01, 0xEA, 0x16}},
      {"link probe", 255, {}, 0, {0x10, 0x00, 0x7D, 0x69, 0xE6, 0x16}},
      {"identification texts", 0, {}, 0, {0x10, 0x00, 0x7D, 0x6E, 0xEB, 0x16}},
      {"write memory uses 0x63",
       3,
       {0x01},
       0,
       {0x68, 0x05, 0x05, 0x68, 0x00, 0x7D, 0x63, 0x03, 0x01, 0xE4, 0x16}},
      {"broadcast long frame uses 0x64",
       1,
       {},
       127,
       {0x68, 0x04, 0x04, 0x68, 0x7F, 0x7D, 0x64, 0x01, 0x61, 0x16}},
      {"broadcast short frame keeps 0x69", 255, {}, 127, {0x10, 0x7F, 0x7D, 0x69, 0x65, 0x16}},
      {"unknown service 20", 20, {}, 0, {}},
      {"service 256 does not exist", 256, {}, 0, {}},
  };
  // Checksum example for service 1: 0x00 + 0x7D + 0x6C + 0x01 = 0xEA, the sum of every byte from
  // the destination onward; an empty result means no frame is built.
  for (const Case& c : cases) EXPECT_EQ(Build(c.service, c.data, c.destination), c.expected) << c.what;
}

TEST(FrameTest, FunctionCodeTable) {
  // Byte 6 of a long frame is the function code: 0x63 for these services.
  for (int service : {3, 5, 8, 9, 12, 16, 17, 34}) EXPECT_EQ(Build(service, {})[6], 0x63) << service;
  for (int service : {1, 2, 4, 6, 7, 10, 11, 13, 35, 40, 44, 47, 48, 49, 130, 132, 133, 135})
    EXPECT_EQ(Build(service, {})[6], 0x6C) << service;
  // These services have no frame at all, so the result is empty.
  for (int service : {14, 15, 36, 45, 131, 254}) EXPECT_TRUE(Build(service, {}).empty()) << service;
}

// A verdict of 0 means a positive answer with no data, a positive value is the number of data
// bytes, and the kReply constants mark refusals and unusable replies.
TEST(FrameTest, ReplyVerdicts) {
  struct Case {
    const char* what;
    Bytes frame;
    uint8_t own;
    uint8_t plc;
    int verdict;
  };
  const Case cases[] = {
      {"acknowledgement", {0xE5}, 125, 0, 0},
      {"short positive", {0x10, 0x7D, 0x00, 0x00, 0x7D, 0x16}, 125, 0, 0},
      {"short access refused", {0x10, 0x7D, 0x00, 0x04, 0x81, 0x16}, 125, 0, kReplyAccessRefused},
      {"short refusal code 3", {0x10, 0x7D, 0x00, 0x03, 0x80, 0x16}, 125, 0, kReplyRefusedCode3},
      {"long with two data bytes",
       {0x68, 0x05, 0x05, 0x68, 0x7D, 0x00, 0x08, 0x12, 0x34, 0xCB, 0x16},
       125,
       0,
       2},
      {"short checksum above 255", {0x10, 0x7E, 0xC8, 0x08, 0x4E, 0x16}, 126, 200, 0},
      {"long with function code 3",
       {0x68, 0x05, 0x05, 0x68, 0x7D, 0x00, 0x03, 0x12, 0x34, 0xC6, 0x16},
       125,
       0,
       kReplyInvalid},
      {"long access refused",
       {0x68, 0x05, 0x05, 0x68, 0x7D, 0x00, 0x04, 0x12, 0x34, 0xC7, 0x16},
       125,
       0,
       kReplyAccessRefused},
      {"short to another station", {0x10, 0x7C, 0x00, 0x00, 0x7C, 0x16}, 125, 0, kReplyInvalid},
      {"long from another station",
       {0x68, 0x05, 0x05, 0x68, 0x7D, 0x01, 0x08, 0x12, 0x34, 0xCC, 0x16},
       125,
       0,
       kReplyInvalid},
      {"long with bad checksum",
       {0x68, 0x05, 0x05, 0x68, 0x7D, 0x00, 0x08, 0x12, 0x34, 0xCC, 0x16},
       125,
       0,
       kReplyInvalid},
      {"long with differing lengths",
       {0x68, 0x05, 0x06, 0x68, 0x7D, 0x00, 0x08, 0x12, 0x34, 0xCB, 0x16},
       125,
       0,
       kReplyInvalid},
      {"long cut short", {0x68, 0x05, 0x05, 0x68, 0x7D, 0x00, 0x08, 0x12, 0x34, 0xCB}, 125, 0, kReplyInvalid},
      {"length byte lies about a long frame",
       {0x68, 0xFF, 0xFF, 0x68, 0x7D, 0x00, 0x08},
       125,
       0,
       kReplyInvalid},
      {"short frame cut short", {0x10, 0x7D, 0x00}, 125, 0, kReplyInvalid},
      {"empty", {}, 125, 0, kReplyInvalid},
  };
  // `own` must match the reply's destination and `plc` its source. Worked sum for the fourth byte
  // from the end of "short checksum above 255": 0x7E + 0xC8 + 0x08 = 0x14E, and only the low byte
  // 0x4E is sent.
  for (const Case& c : cases)
    EXPECT_EQ(ParseReply(c.frame.data(), c.frame.size(), c.own, c.plc), c.verdict) << c.what;
}

TEST(FrameTest, DataUnitLongerThanReplyAreaIsInvalid) {
  // LE 254 means 251 data bytes: one more than the reply area holds.
  for (int dataBytes : {250, 251, 252}) {
    // L counts destination, source and function code on top of the data, hence dataBytes + 3.
    Bytes frame = {
        0x68, static_cast<uint8_t>(dataBytes + 3), static_cast<uint8_t>(dataBytes + 3), 0x68, 0x7D, 0x00,
        0x08};
    frame.resize(7 + dataBytes, 0x01);
    unsigned sum = 0;
    // The checksum sums every byte from the destination to the last data byte and keeps the low 8
    // bits.
    for (std::size_t i = 4; i < frame.size(); ++i) sum += frame[i];
    frame.push_back(static_cast<uint8_t>(sum));
    frame.push_back(0x16);
    EXPECT_EQ(ParseReply(frame.data(), frame.size(), 125, 0), dataBytes <= 250 ? dataBytes : kReplyInvalid)
        << dataBytes;
  }
}

TEST(FrameTest, Crc16) {
  const std::string digits = "123456789";
  // 0x2C5F is the known result for "123456789" in the CRC variant this Crc16 computes.
  EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0x2C5F);
  Bytes block(digits.begin(), digits.end());
  block.push_back(0x2C);
  block.push_back(0x5F);
  // Running the CRC over the data followed by its own CRC, high byte first, leaves 0.
  EXPECT_EQ(Crc16(block.data(), block.size()), 0);
}

TEST(FrameTest, EncodeUserName) {
  // Each character becomes two hex digits, so "abc" gives six.
  EXPECT_EQ(EncodeUserName("abc"), "9E3BD7");
  EXPECT_EQ(EncodeUserName(""), "");
  // 200 characters give 256 digits because only the first 128 are encoded.
  EXPECT_EQ(EncodeUserName(std::string(200, 'a')).size(), 256u);  // at most 128 characters count
}

TEST(FrameTest, NormalizeAddress) {
  // Only four dotted numeric parts are rewritten; host names and three-part forms pass through
  // unchanged.
  EXPECT_EQ(TSynPlcCom::NormalizeAddress("192.168.001.010"), "192.168.1.10");
  EXPECT_EQ(TSynPlcCom::NormalizeAddress("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(TSynPlcCom::NormalizeAddress("plc.example"), "plc.example");
  EXPECT_EQ(TSynPlcCom::NormalizeAddress("1.2.3"), "1.2.3");
}

TEST(FrameTest, IdentTextsBootRuleAndBounds) {
  // BOOT counts one byte too many; the second text starts right after "BOOT".
  Bytes reply = {5, 3, 1, 3, 'B', 'O', 'O', 'T', 'a', 'b', 'c', 'x', '7', '.', '0'};
  IdentTexts texts;
  // The first four bytes are the lengths of the four texts, and the texts follow from byte 4.
  ASSERT_TRUE(DecodeIdentTexts(reply.data(), reply.size(), texts));
  EXPECT_EQ(texts.Text(0), "BOOT");
  EXPECT_EQ(texts.Text(1), "abc");
  EXPECT_EQ(texts.Text(2), "x");
  EXPECT_EQ(texts.Text(3), "7.0");

  // A length of 31 is over the 30 bytes a text may hold, so decoding fails even though the bytes
  // are present.
  Bytes tooLongField = {31, 0, 0, 0};
  tooLongField.resize(4 + 31, 'a');
  EXPECT_FALSE(DecodeIdentTexts(tooLongField.data(), tooLongField.size(), texts));
  // The lengths ask for 4 + 4 = 8 text bytes, but only 5 follow the length bytes.
  Bytes beyondReply = {4, 4, 0, 0, 'C', 'P', 'U', '1', 'a'};
  EXPECT_FALSE(DecodeIdentTexts(beyondReply.data(), beyondReply.size(), texts));
  // 30 bytes, the largest text allowed, decode in full.
  Bytes full30 = {30, 0, 0, 0};
  full30.resize(34, 'Z');
  ASSERT_TRUE(DecodeIdentTexts(full30.data(), full30.size(), texts));
  EXPECT_EQ(texts.Text(0), std::string(30, 'Z'));
}

}  // namespace
}  // namespace corvane
