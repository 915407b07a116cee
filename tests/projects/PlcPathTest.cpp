#include <gtest/gtest.h>

#include "projects/PlcPath.h"

namespace corvane {
namespace {

std::string Levels(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "AAAAAAAA/";
  return text;
}

TEST(IsPlcPathValid, NamingRules) {
  const struct {
    std::string path;
    bool valid;
  } cases[] = {
      {"//FOLDER12/NAME1234.EXT", true},    // 8 + 3 names
      {"//FOLDER12/NAME12345.EXT", false},  // 9-character name
      {"//FOLDER123/NAME.EXT", false},      // 9-character folder level
      {"//FOLDER12/NAME1234.EXTX", false},  // 4-character extension
      {"//FOLDER12/NAME 12.EXT", false},    // space
      {"//FOLDER12/NAME.E T", false},       // space in the extension
      {"//FOLDER12/N\xC4ME.EXT", false},    // byte from 0x80 up
      {"//FOLDER12/NAME.\xE4XT", false},
      {"NAME.TXT", false},    // no "/" before the name
      {"//LOG/NAME.", true},  // empty extension
      {"//LOG/", true},       // empty name
      {"//", true},
      {"//LOG/.TXT", true},
      {"//A.B/C.TXT", false},  // "." inside a folder level
      {"//my-dir_1/a_b-c.t_x", true},
      {"LOG/A.TXT", true},  // the first level needs no "/"
      {"//A/B.TXTX.Y", false},
      {"//" + Levels(6) + "NAME1.TXT", true},    // 65 characters
      {"//" + Levels(6) + "NAME12.TXT", false},  // 66 characters
  };
  EXPECT_EQ(cases[17].path.size(), 65u);
  EXPECT_EQ(cases[18].path.size(), 66u);
  for (const auto& c : cases) EXPECT_EQ(IsPlcPathValid(c.path), c.valid) << c.path;
}

TEST(FirstInvalidPlcPath, OneBasedPositionOrZero) {
  EXPECT_EQ(FirstInvalidPlcPath({"//A/B.TXT", "//LOG/X", "//TOO LONG/A", "bad"}), 3u);
  EXPECT_EQ(FirstInvalidPlcPath({}), 0u);
  EXPECT_EQ(FirstInvalidPlcPath({"//A/B.TXT", "//C/D"}), 0u);
  EXPECT_EQ(FirstInvalidPlcPath({"x"}), 1u);
}

}  // namespace
}  // namespace corvane
