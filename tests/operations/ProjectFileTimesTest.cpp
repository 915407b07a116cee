// The texts a project carries about its files' times.
#include <gtest/gtest.h>

#include "OperationBench.h"
#include "operations/ProjectFileTimes.h"

namespace corvane::test {
namespace {

// The "DT#" prefix is required. Single-digit fields, a space after '#' and trailing text are
// accepted. The result is UTC seconds: 2021-03-07 14:05:00 gives 1615125900. A missing field,
// February 30, month 13, an overlong year and empty text are refused.
TEST(ProjectFileTimesTest, StampsGiveSixNumbersOfARealMoment) {
  const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
      {"DT#2021-3-7-14:5:0", 1615125900},
      {"DT#2021-03-07-14:05:00 trailing", 1615125900},
      {"DT# 2021-3-7-14:5:0", 1615125900},
      {"DT#2021-3-7-14:5", std::nullopt},
      {"2021-3-7-14:5:0", std::nullopt},
      {"DT#2021-2-30-0:0:0", std::nullopt},
      {"DT#2021-13-1-0:0:0", std::nullopt},
      {"DT#99999999999-1-1-0:0:0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [stamp, expected] : cases) {
    // -1 is compared only when parsing succeeds.
    int64_t seconds = -1;
    EXPECT_EQ(ParseFileListStamp(stamp, seconds), expected.has_value()) << stamp;
    if (expected) {
      EXPECT_EQ(seconds, *expected) << stamp;
    }
  }
}

TEST(ProjectFileTimesTest, FileListStopsAtTildeAndSplitsAtTheFirstTwoCommas) {
  // "A.TXT,x,DT#1,2" splits at its first two commas, so the stamp keeps its own comma. B.TXT
  // without commas gets an empty stamp. The "~" line ends the list, dropping C.TXT, and "\r\n"
  // endings are taken like "\n".
  const auto lines = ParseFileList("A.TXT,x,DT#1,2\r\nB.TXT\n~\nC.TXT,y,DT#3\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].name, "A.TXT");
  EXPECT_EQ(lines[0].stamp, "DT#1,2");
  EXPECT_EQ(lines[1].name, "B.TXT");
  EXPECT_EQ(lines[1].stamp, "");
}

TEST(ProjectFileTimesTest, BiasFileNumbers) {
  // The key is lowercase "bias=". Spaces after '=' and a trailing line feed are accepted. An empty
  // number, another case of the key, and a value too large for int are refused.
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"bias=-60", -60},       {"bias=120\n", 120},      {"bias= 5", 5},
      {"bias=", std::nullopt}, {"Bias=5", std::nullopt}, {"bias=99999999999", std::nullopt},
      {"", std::nullopt}};
  for (const auto& [text, expected] : cases) {
    // 7 marks an untouched `bias`, and it is checked only on success.
    int bias = 7;
    EXPECT_EQ(ParseUtcBias(text, bias), expected.has_value()) << text;
    if (expected) {
      EXPECT_EQ(bias, *expected) << text;
    }
  }
}

TEST(ProjectFileTimesTest, NamesResolveInsideTheFolderOnly) {
  ScratchFolder scratch;
  WriteFile(scratch / "proj/SendRoot/Main.txt", "x");
  WriteFile(scratch / "other.txt", "x");
  const std::string folder = scratch / "proj/";
  // Matching ignores letter case and takes '\' as a separator. The result is the name as spelled
  // on disk.
  EXPECT_EQ(ResolveProjectFile(folder, "SENDROOT\\MAIN.TXT"), folder + "SendRoot/Main.txt");
  EXPECT_EQ(ResolveProjectFile(folder, "sendroot/main.txt"), folder + "SendRoot/Main.txt");
  // Refused: leaving the folder, absolute and drive paths, "." and empty components, a folder
  // instead of a file, and a missing file.
  for (const char* bad : {"..\\other.txt", "../other.txt", "/etc/passwd", "\\other.txt", "C:\\other.txt",
                          "SendRoot/./Main.txt", "SendRoot//Main.txt", "SendRoot", "missing.txt", ""})
    EXPECT_FALSE(ResolveProjectFile(folder, bad)) << bad;
}

}  // namespace
}  // namespace corvane::test
