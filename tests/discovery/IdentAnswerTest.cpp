/*
 * Runs ParseIdentAnswer over valid and damaged datagrams. An accepted answer yields the first text
 * cut to 15 characters and stripped of trailing blanks, skips the second text, and cuts the third
 * and fourth to 7 characters. A rejected answer returns kIdentTooShort or kIdentBadFrame. Either
 * way the caller's address stays as it was, and a rejection leaves the record untouched. A bounds
 * test then feeds in every prefix of a valid answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IdentAnswerBuilder.h"
#include "discovery/IdentAnswer.h"

namespace corvane {
namespace {

using test::BrokenAnswer;
using test::BuildBrokenAnswer;
using test::BuildIdentAnswer;
using test::IdentTexts;
using Bytes = std::vector<std::uint8_t>;

const IdentTexts kPlain{"ORX-70", "serial", "ID3", "2.14"};

Bytes Answer(const IdentTexts& texts) {
  return BuildIdentAnswer(texts);
}
Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}
Bytes WithByte(Bytes bytes, std::size_t offset, std::uint8_t value) {
  bytes.at(offset) = value;
  return bytes;
}

struct Case {
  const char* name;
  Bytes datagram;
  int result;
  std::string cpuType = {}, identText3 = {}, firmwareVersion = {};  // when accepted
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

std::vector<Case> Cases() {
  const Bytes plain = Answer(kPlain);
  // `end` is the end byte's offset, 11 + le, so `end - 1` is the checksum byte.
  const std::size_t end = 11 + plain[7];
  // The first text is cut before its blanks are stripped: "ABCDEFGHIJKLMN  XYZ" becomes
  // "ABCDEFGHIJKLMN " and then "ABCDEFGHIJKLMN". A zero byte ends a text early. Datagrams under
  // seven bytes count as too short, while a bad start, a bad end or text lengths that do not fit
  // count as a bad frame.
  return {
      {"Plain", plain, kIdentAccepted, "ORX-70", "ID3", "2.14"},
      {"ChecksumIsNotChecked", WithByte(plain, end - 1, 0x00), kIdentAccepted, "ORX-70", "ID3", "2.14"},
      {"EmptyTexts", Answer({"", "", "", ""}), kIdentAccepted, "", "", ""},
      {"FirstTextLosesTrailingBlanks", Answer({"CPU A  ", "x", "ID3 ", "FW "}), kIdentAccepted, "CPU A",
       "ID3 ", "FW "},
      {"FirstTextOfBlanksOnly", Answer({"    ", "", "", ""}), kIdentAccepted, "", "", ""},
      {"TwentyCharacterFirstTextKeepsFifteen", Answer({"ABCDEFGHIJKLMNOPQRST", "", "", ""}), kIdentAccepted,
       "ABCDEFGHIJKLMNO", "", ""},
      {"BlanksAfterTheCutAreRemoved", Answer({"ABCDEFGHIJKLMN  XYZ", "", "", ""}), kIdentAccepted,
       "ABCDEFGHIJKLMN", "", ""},
      {"ThirdAndFourthTextsKeepSeven", Answer({"C", "second text is skipped", "123456789", "V1.2.3.4.5"}),
       kIdentAccepted, "C", "1234567", "V1.2.3."},
      {"ZeroByteEndsAText", Answer({std::string("CP\0U", 4), "", "", ""}), kIdentAccepted, "CP", "", ""},
      {"LongestFrame", Answer({std::string(200, 'C'), "", std::string(24, 'I'), std::string(24, 'F')}),
       kIdentAccepted, std::string(15, 'C'), std::string(7, 'I'), std::string(7, 'F')},

      {"Empty", Bytes{}, kIdentTooShort},
      {"SixBytes", BuildBrokenAnswer(BrokenAnswer::kSixBytes, kPlain), kIdentTooShort},
      {"SevenBytesWithStart", Cut(plain, 7), kIdentBadFrame},
      {"WrongStartByte", BuildBrokenAnswer(BrokenAnswer::kWrongStart, kPlain), kIdentBadFrame},
      {"WrongEndByte", BuildBrokenAnswer(BrokenAnswer::kWrongEnd, kPlain), kIdentBadFrame},
      {"EndByteBeyondTheDatagram", Cut(plain, end), kIdentBadFrame},
      {"TextsLongerThanTheDatagram", BuildBrokenAnswer(BrokenAnswer::kTextsOverrun, kPlain), kIdentBadFrame},
      // A tiny declared frame whose end byte sits where the text lengths would start.
      {"DatagramTooShortForTheTextLengths", Bytes{0, 0, 2, 0, 0, 8, 0x68, 2, 2, 0x68, 0x7D, 0, 0, 0x16},
       kIdentBadFrame},
  };
}

class ParseIdentAnswerTest : public ::testing::TestWithParam<Case> {};

TEST_P(ParseIdentAnswerTest, ChecksAndTakesTheTexts) {
  const Case& c = GetParam();
  // Exactly as many bytes as received, on the heap, so a read past them is caught by the sanitizer.
  std::vector<std::uint8_t> received(c.datagram);
  TDiscoveredPLC answer;
  // Marker values that show the parser never writes the address and leaves the CPU type alone on
  // rejection.
  answer.ipAddress = 0x0A0B0C0D;
  answer.cpuType = "before";
  // An empty datagram is passed as a null pointer with length 0, so the parser must not read from
  // the pointer.
  const std::uint8_t* bytes = received.empty() ? nullptr : received.data();

  ASSERT_EQ(ParseIdentAnswer(bytes, received.size(), answer), c.result);

  EXPECT_EQ(answer.ipAddress, 0x0A0B0C0Du) << "the address is the caller's";
  if (c.result == kIdentAccepted) {
    EXPECT_EQ(answer.cpuType, c.cpuType);
    EXPECT_EQ(answer.identText3, c.identText3);
    EXPECT_EQ(answer.firmwareVersion, c.firmwareVersion);
  } else {
    EXPECT_EQ(answer.cpuType, "before") << "a rejected answer leaves the record alone";
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, ParseIdentAnswerTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParseIdentAnswerBoundsTest, NoPrefixOfAValidAnswerIsAccepted) {
  const Bytes plain = Answer(kPlain);
  // For the texts of kPlain, le is 26 and frameEnd is 38. Every shorter size must give a negative
  // result, and exactly frameEnd bytes must be accepted.
  const std::size_t frameEnd = 12 + plain[7];  // bytes up to and including the end byte
  for (std::size_t size = 0; size < frameEnd; ++size) {
    std::vector<std::uint8_t> prefix(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(size));
    TDiscoveredPLC answer;
    EXPECT_LT(ParseIdentAnswer(prefix.empty() ? nullptr : prefix.data(), size, answer), 0)
        << size << " bytes";
  }
  TDiscoveredPLC answer;
  EXPECT_EQ(ParseIdentAnswer(plain.data(), frameEnd, answer), kIdentAccepted) << "without the padding byte";
}

}  // namespace
}  // namespace corvane
