// Pure parts of the file service: request layouts, reply decoders, time stamps and listing lines.
#include <gtest/gtest.h>

#include "FakeController.h"
#include "protocol/FileService.h"
#include "protocol/PlcListing.h"
#include "protocol/PlcTime.h"

namespace corvane::test {
namespace {

TEST(FileCodecTest, RequestLayouts) {
  // An open is sub 2, mode, little-endian size and the path with its terminating zero, 14 bytes
  // here. A close is sub 3, a zero byte, handle, two six-byte stamps and attributes, 22 bytes.
  uint8_t out[250];
  ASSERT_EQ(EncodeOpenRequest(out, 6, 0x01020304, "//A.TXT"), 14u);
  EXPECT_EQ(Bytes(out, out + 14), (Bytes{2, 6, 4, 3, 2, 1, '/', '/', 'A', '.', 'T', 'X', 'T', 0}));
  ASSERT_EQ(EncodeCloseRequest(out, 9, {122, 5, 1, 13, 5, 9}, {123, 12, 31, 23, 59, 58}, 0x10), 22u);
  EXPECT_EQ(Bytes(out, out + 22),
            (Bytes{3, 0, 9, 0, 0, 0, 122, 5, 1, 13, 5, 9, 123, 12, 31, 23, 59, 58, 0x10, 0, 0, 0}));
  // Handle -1 goes out as four 0xFF bytes, and offset 0x100 as 0, 1, 0, 0.
  ASSERT_EQ(EncodeReadRequest(out, -1, 0x100, 220), 13u);
  EXPECT_EQ(Bytes(out, out + 13), (Bytes{4, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0, 0, 220, 0, 0, 0}));
  const uint8_t data[3] = {7, 8, 9};
  // A write is its 13-byte head, the data and one trailing zero: 13 + 3 + 1 = 17, with 440 = 0x1B8
  // sent as B8 01.
  ASSERT_EQ(EncodeWriteRequest(out, 2, 440, data, 3), 17u);
  EXPECT_EQ(Bytes(out, out + 17), (Bytes{5, 2, 0, 0, 0, 0xB8, 1, 0, 0, 3, 0, 0, 0, 7, 8, 9, 0}));
  std::vector<uint8_t> full(220, 0x44);
  // 220 data bytes give 13 + 220 + 1 = 234.
  EXPECT_EQ(EncodeWriteRequest(out, 2, 0, full.data(), 220), 234u);  // the largest request fits 250
}

TEST(FileCodecTest, FileInfoAndDiskStatus) {
  CardEntry entry;
  entry.created = {100, 1, 2, 3, 4, 5};
  entry.modified = {101, 6, 7, 8, 9, 10};
  entry.attributes = 0x21;
  const Bytes reply = FileInfoReply(0, 12, 5000, &entry);
  FileInfo info;
  ASSERT_TRUE(DecodeFileInfo(reply.data(), reply.size(), info));
  EXPECT_EQ(info.handle, 12);
  EXPECT_EQ(info.size, 5000u);
  EXPECT_EQ(info.created, entry.created);
  EXPECT_EQ(info.modified, entry.modified);
  EXPECT_EQ(info.attributes, 0x21u);
  const Bytes none = FileInfoReply(2, -1, 0);
  ASSERT_TRUE(DecodeFileInfo(none.data(), none.size(), info));
  EXPECT_EQ(info.handle, -1);
  // 27 bytes, one short of the 28-byte reply, are rejected.
  EXPECT_FALSE(DecodeFileInfo(reply.data(), 27, info));

  // Total is read from bytes 4 to 7 and free from bytes 8 to 11, little-endian: 0x00010000 = 65536
  // and 0x10 = 16. Eleven bytes are too few.
  const Bytes disk = {0, 0, 0, 0, 0, 0, 1, 0, 0x10, 0, 0, 0};
  DiskStatus status;
  ASSERT_TRUE(DecodeDiskStatus(disk.data(), disk.size(), status));
  EXPECT_EQ(status.totalKB, 65536u);
  EXPECT_EQ(status.freeKB, 16u);
  EXPECT_FALSE(DecodeDiskStatus(disk.data(), 11, status));
}

// A read reply must hold status 0, the requested offset and count, and all count data bytes. A
// write reply is checked the same way except for the data, so "data missing" fails only the read.
// Fewer than the 16 head bytes fail both.
TEST(FileCodecTest, ReadAndWriteRepliesMustAnswerTheRequest) {
  const Bytes data(10, 1);
  struct Case {
    const char* what;
    Bytes reply;
    bool read, write;
  };
  const std::vector<Case> cases = {
      {"exact", TransferReply(0, 100, 10, data), true, true},
      {"status not 0", TransferReply(1, 100, 10, data), false, false},
      {"other offset", TransferReply(0, 101, 10, data), false, false},
      {"other count", TransferReply(0, 100, 9, data), false, false},
      {"data missing", TransferReply(0, 100, 10, Bytes(9, 1)), false, true},
      {"head cut", Bytes(15, 0), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CheckReadReply(c.reply.data(), c.reply.size(), 100, 10), c.read);
    EXPECT_EQ(CheckWriteReply(c.reply.data(), c.reply.size(), 100, 10), c.write);
  }
}

// The result is how many listing bytes to take: the reply's count when it fits the remaining bytes
// and its data are present, else 0. The status is not checked.
TEST(FileCodecTest, ListingRepliesNeitherStallNorOverrun) {
  struct Case {
    const char* what;
    Bytes reply;
    uint32_t remaining, expected;
  };
  const std::vector<Case> cases = {
      {"whole rest", TransferReply(0, 0, 5, Bytes(5, 'a')), 5, 5},
      {"part", TransferReply(0, 0, 3, Bytes(3, 'a')), 5, 3},
      {"status ignored", TransferReply(7, 0, 3, Bytes(3, 'a')), 5, 3},
      {"count 0", TransferReply(0, 0, 0), 5, 0},
      {"beyond what remains", TransferReply(0, 0, 6, Bytes(6, 'a')), 5, 0},
      {"data missing", TransferReply(0, 0, 4, Bytes(3, 'a')), 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CheckListingReply(c.reply.data(), c.reply.size(), c.remaining), c.expected);
  }
}

TEST(FileCodecTest, PathsAreNormalizedAndBounded) {
  // Backslashes become slashes. Paths must stay under 200 characters and hold no zero byte.
  EXPECT_EQ(NormalizePlcPath("\\\\LOG\\A.TXT"), "//LOG/A.TXT");
  EXPECT_TRUE(IsSendablePlcPath(std::string(199, 'a')));
  EXPECT_FALSE(IsSendablePlcPath(std::string(200, 'a')));
  EXPECT_FALSE(IsSendablePlcPath(std::string_view("//A\0B", 5)));
}

TEST(PlcTimeTest, StampsAndSeconds) {
  PlcTimeStamp stamp;
  ASSERT_TRUE(StampFromUnix(1651410309, stamp));  // 2022-05-01 13:05:09 UTC
  EXPECT_EQ(stamp, (PlcTimeStamp{122, 5, 1, 13, 5, 9}));
  int64_t seconds = 0;
  ASSERT_TRUE(UnixFromStamp(stamp, seconds));
  EXPECT_EQ(seconds, 1651410309);
  ASSERT_TRUE(UnixFromStamp({100, 2, 29, 0, 0, 0}, seconds));  // 2000 was a leap year
  // February 29 passes in year 100 but fails in 122. The other stamps fail for month 0, month 13,
  // April 31, hour 24 and minute 60.
  for (const PlcTimeStamp bad : {PlcTimeStamp{}, PlcTimeStamp{122, 13, 1, 0, 0, 0},
                                 PlcTimeStamp{122, 2, 29, 0, 0, 0}, PlcTimeStamp{122, 4, 31, 0, 0, 0},
                                 PlcTimeStamp{122, 1, 1, 24, 0, 0}, PlcTimeStamp{122, 1, 1, 0, 60, 0}}) {
    EXPECT_FALSE(UnixFromStamp(bad, seconds)) << int{bad.month} << "/" << int{bad.day};
  }
  // Seconds before the lowest stamp fail and leave a zeroed stamp, while one second later
  // succeeds.
  EXPECT_FALSE(StampFromUnix(-2208988801, stamp));  // 1899-12-31 23:59:59
  EXPECT_EQ(stamp, PlcTimeStamp{});
  EXPECT_TRUE(StampFromUnix(-2208988800, stamp));  // 1900-01-01
}

TEST(ListingTest, LinesEndAtTheFirstEmptyLine) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  };
  // Lines stop at the first empty line or zero byte, and a last line without a newline still
  // counts.
  const std::vector<Case> cases = {
      {"plain", "//A.TXT\n//LOG/\n", {"//A.TXT", "//LOG/"}},
      {"last line without newline", "//A.TXT\n//B.TXT", {"//A.TXT", "//B.TXT"}},
      {"empty line ends it", "//A.TXT\n\n//B.TXT\n", {"//A.TXT"}},
      {"starts empty", "\n//A.TXT\n", {}},
      {"zero byte ends the text", std::string("//A.TXT\n//B\0X\n", 14), {"//A.TXT", "//B"}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ListingLines(c.text), c.lines);
  }
  EXPECT_TRUE(IsDirectoryLine("//LOG/"));
  EXPECT_FALSE(IsDirectoryLine("//LOG"));
}

TEST(ListingTest, WalkRefusesRepeatsAndDepth) {
  ListingWalk walk;
  // Visit remembers every directory entered, compared without case, so a path stays Repeated even
  // after Leave. Each Enter without a Leave adds a level, and after kMaxDepth nested entries the
  // next visit is TooDeep.
  EXPECT_EQ(walk.Visit("//"), ListingWalk::Step::Enter);
  EXPECT_EQ(walk.Visit("//LOG/"), ListingWalk::Step::Enter);
  EXPECT_EQ(walk.Visit("//log/"), ListingWalk::Step::Repeated);  // names ignore case on the card
  walk.Leave();
  EXPECT_EQ(walk.Visit("//LOG/"), ListingWalk::Step::Repeated);  // listed once already
  ListingWalk deep;
  std::string path = "//";
  for (std::size_t i = 0; i < ListingWalk::kMaxDepth; ++i, path += "A/")
    ASSERT_EQ(deep.Visit(path), ListingWalk::Step::Enter);
  EXPECT_EQ(deep.Visit(path), ListingWalk::Step::TooDeep);
}

}  // namespace
}  // namespace corvane::test
