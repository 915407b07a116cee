// Input of outside origin within bounds: files read whole up to a limit, JSON with its nesting
// bounded, and names that only letter case tells apart.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "ProjectTestFiles.h"
#include "ProjectTestSupport.h"
#include "base/BoundedJson.h"
#include "base/BoundedRead.h"
#include "projects/CaseDuplicates.h"

namespace corvane {
namespace {

using test::ScratchFolder;
using test::WriteFile;

// Checks the readers for input of outside origin. ReadWholeFileCapped and ReadLinesCapped work on
// files, and LinesCapped works on bytes in memory. ParseJsonBounded and ReadJsonFileBounded handle
// JSON, and FirstCaseDuplicate, FirstArchiveNameClash and CaseDuplicateMessage handle archive
// names. Overloads with an output argument return a BoundedReadResult; those without one fail with
// an error whose text KeloErrorText yields. The line tests feed the same text to the file reader
// and the memory reader and require equal lines, results and too-long reports.
TEST(BoundedRead, ReadsUpToTheLimitAndRefusesBeyond) {
  ScratchFolder folder;
  WriteFile(folder / "small", "abc");
  WriteFile(folder / "exact", std::string(100, 'x'));
  WriteFile(folder / "over", std::string(101, 'x'));
  // Opening a FIFO for reading waits for a writer, so the reader must refuse the pipe.
  ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
  const struct {
    const char* name;
    BoundedReadResult result;
    std::size_t size;
  } cases[] = {
      {"small", BoundedReadResult::Ok, 3},        {"exact", BoundedReadResult::Ok, 100},
      {"over", BoundedReadResult::TooLarge, 0},   {"missing", BoundedReadResult::CannotOpen, 0},
      {"pipe", BoundedReadResult::CannotOpen, 0},  // a reader must never wait for a writer
  };
  for (const auto& c : cases) {
    // The content starts as "old", so a size of 0 shows that a refusal empties it.
    std::string content = "old";
    // With a limit of 100, exactly 100 bytes pass and 101 are refused.
    EXPECT_EQ(ReadWholeFileCapped(folder / c.name, 100, content), c.result) << c.name;
    EXPECT_EQ(content.size(), c.size) << c.name;
  }
  // The overload without an output argument reports the refusal as an error naming the path and
  // limit.
  EXPECT_EQ(KeloErrorText([&] { ReadWholeFileCapped(folder / "over", 100); }),
            folder / "over" + " is larger than 100 bytes, more than such a file ever holds: refused");
  EXPECT_EQ(ReadWholeFileCapped(folder / "small"), "abc");
}

// A file read line by line and the same bytes cut in memory give the same lines and the same end,
// across the reading's pieces of 64 KiB.
TEST(BoundedRead, LinesOfAFileAndOfItsBytesAreTheSame) {
  ScratchFolder folder;
  // 70000 bytes is longer than a 64 KiB piece, so this line has to be joined across pieces.
  const std::string longLine(70000, 'y');
  const struct {
    const char* name;
    std::string text;
    std::uint64_t limit;
    int stopAt;  // the visitor ends the reading at this line; 0: never
  } cases[] = {
      {"empty", "", 100, 0},
      {"lines", "a\nbb\n\nccc\n", 100, 0},
      {"cut off", "a\nbb", 100, 0},
      {"stopped", "a\nbb\nccc\n", 100, 2},
      {"too long", "a\n" + std::string(101, 'x') + "\nb\n", 100, 0},
      {"across pieces", "a\n" + longLine + "\n" + longLine, 80000, 0},
      {"too long across pieces", longLine + "\n" + longLine + longLine, 80000, 0},
  };
  for (const auto& c : cases) {
    WriteFile(folder / c.name, c.text);
    // The visitor records "number:text" and returns false at line stopAt, which ends the reading.
    auto readWith = [&c](std::vector<std::string>& lines) {
      return [&c, &lines](const std::string& text, int number) {
        lines.push_back(std::to_string(number) + ":" + text);
        return number != c.stopAt;
      };
    };
    std::vector<std::string> fromFile, fromBytes;
    // The -1 start shows whether a reader set the too-long line number.
    int fileTooLong = -1, bytesTooLong = -1;
    const BoundedReadResult file = ReadLinesCapped(folder / c.name, c.limit, readWith(fromFile), fileTooLong);
    const BoundedReadResult bytes = LinesCapped(c.text, c.limit, readWith(fromBytes), bytesTooLong);
    EXPECT_EQ(file, bytes) << c.name;
    EXPECT_EQ(fromFile, fromBytes) << c.name;
    EXPECT_EQ(fileTooLong, bytesTooLong) << c.name;
  }
}

TEST(BoundedRead, SizesReadAsPeopleWriteThem) {
  EXPECT_EQ(SizeText(512), "512 bytes");
  // kWholeFileLimit reads as 16 MiB, and 1536 MiB shows as 1.5 GiB.
  EXPECT_EQ(SizeText(kWholeFileLimit), "16 MiB");
  EXPECT_EQ(SizeText(1536ull * 1024 * 1024), "1.5 GiB");
}

std::string Nested(int depth) {
  // Depth 2 gives "[[]]".
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(BoundedJson, NestingBeyondTheLimitIsRefusedNeverACrash) {
  // Exactly kJsonDepthLimit levels pass, and one more is refused.
  EXPECT_NO_THROW(ParseJsonBounded(Nested(kJsonDepthLimit), "x.json"));
  EXPECT_EQ(KeloErrorText([] { ParseJsonBounded(Nested(kJsonDepthLimit + 1), "x.json"); }),
            "x.json is nested deeper than 64 levels: refused");
  // Objects count as arrays do, and a document far deeper than any stack allows is refused the same.
  std::string objects;
  // 30000 objects of the form {"a": closed by 30000 braces around a single 1.
  for (int i = 0; i < 30000; ++i) objects += "{\"a\":";
  objects += "1" + std::string(30000, '}');
  EXPECT_EQ(KeloErrorText([&] { ParseJsonBounded(objects, "job.json"); }),
            "job.json is nested deeper than 64 levels: refused");
  // 300000 levels is refused with the same message and without running out of stack.
  EXPECT_EQ(KeloErrorText([] { ParseJsonBounded(Nested(300000), "x.json"); }),
            "x.json is nested deeper than 64 levels: refused");
}

TEST(BoundedJson, CommentsOnlyWhenAskedAndErrorsNameTheSource) {
  const std::string text = "// a job\n{\"a\": [1, 2] /* two */}";
  EXPECT_EQ(ParseJsonBounded(text, "job.json", {.allowComments = true})["a"][1], 2);
  // rfind with position 0 checks that the message begins with the quoted text.
  EXPECT_EQ(
      KeloErrorText([&] { ParseJsonBounded(text, "job.json"); }).rfind("job.json is not valid JSON: ", 0),
      0u);
  ScratchFolder folder;
  // The file is kWholeFileLimit plus 2 bytes, just over the limit.
  WriteFile(folder / "big.json", "[" + std::string(kWholeFileLimit, ' ') + "]");
  EXPECT_EQ(KeloErrorText([&] { ReadJsonFileBounded(folder / "big.json"); }),
            folder / "big.json" + " is larger than 16 MiB, more than such a file ever holds: refused");
}

TEST(CaseDuplicates, FirstPairThatOnlyLetterCaseTellsApart) {
  const struct {
    StringList names;
    std::optional<std::pair<std::string, std::string>> duplicate;
  } cases[] = {
      {{"PUMPSTAT.70K", "SENDROOT/A.TXT", "pumpstat.70k"}, {{"PUMPSTAT.70K", "pumpstat.70k"}}},
      {{"SendRoot/CONFIG.INI", "SENDROOT/config.ini"}, {{"SendRoot/CONFIG.INI", "SENDROOT/config.ini"}}},
      {{"A.TXT", "A.TXT"}, {{"A.TXT", "A.TXT"}}},
      {{"SENDROOT/", "SendRoot/", "SendRoot/A.TXT"}, std::nullopt},  // folders do not collide
      {{"A.TXT", "B.TXT", "LOG/A.TXT"}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = FirstCaseDuplicate(c.names);
    ASSERT_EQ(found.has_value(), c.duplicate.has_value()) << c.names.front();
    if (found) {
      EXPECT_EQ(std::make_pair(found->first, found->second), *c.duplicate);
    }
  }
  // Identical names get the "twice" wording, while names differing in case get the letter-case
  // wording.
  EXPECT_EQ(CaseDuplicateMessage(kCaseDuplicateEntries, {"A.TXT", "A.TXT"}),
            "Archive entries hold the name A.TXT twice: one would replace the other");
  EXPECT_EQ(
      CaseDuplicateMessage(kCaseDuplicateEntries, {"A.TXT", "a.txt"}),
      "Archive entries differ only in letter case, which the controller's file names do not tell apart: "
      "A.TXT and a.txt");
}

// An archive: one name twice anywhere, letter case alone only among the card files.
TEST(CaseDuplicates, ArchiveClashesAreNamesTwiceAndCardFilesOfOneName) {
  // Case-only pairs outside SendRoot, such as Notes.txt and NOTES.TXT, pass, while exact
  // duplicates clash anywhere. In the fourth case, the exact duplicate SendRoot/a.txt is reported
  // although the case pair with A.TXT comes first.
  const struct {
    StringList names;
    std::optional<std::pair<std::string, std::string>> clash;
  } cases[] = {
      {{"Notes.txt", "NOTES.TXT", "PUMPSTAT.70K", "pumpstat.70k"}, std::nullopt},
      {{"SendRoot/CONFIG.INI", "SENDROOT/config.ini"}, {{"SendRoot/CONFIG.INI", "SENDROOT/config.ini"}}},
      {{"Notes.txt", "SendRoot/A.TXT", "Notes.txt"}, {{"Notes.txt", "Notes.txt"}}},
      {{"SendRoot/a.txt", "SendRoot/A.TXT", "SendRoot/a.txt"}, {{"SendRoot/a.txt", "SendRoot/a.txt"}}},
      {{"SENDROOT/", "SendRoot/", "SendRoot/A.TXT"}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = FirstArchiveNameClash(c.names);
    ASSERT_EQ(found.has_value(), c.clash.has_value()) << c.names.front();
    if (found) {
      EXPECT_EQ(std::make_pair(found->first, found->second), *c.clash);
    }
  }
}

}  // namespace
}  // namespace corvane
