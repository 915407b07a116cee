/*
 * Checks version text: IntVersionToText prints the high and low 16 bits around a dot, decimal or
 * uppercase hex, e.g. (2<<16)|12 gives "2.12" or "2.C"; FileVersionText reads four dotted numbers
 * from the test's own executable and yields an empty string for other files; WindowsVersion
 * reports the running kernel's major and minor numbers.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdio>

#include "ProjectTestFiles.h"
#include "projects/StringVersion.h"

namespace corvane {
namespace {

struct VersionCase {
  std::uint32_t version;
  bool hexadecimal;
  const char* text;
};

TEST(IntVersionToText, Bounds) {
  const VersionCase cases[] = {
      {0, false, "0.0"},
      {0, true, "0.0"},
      {0xFFFFFFFFu, false, "65535.65535"},
      {0xFFFFFFFFu, true, "FFFF.FFFF"},
      {(2u << 16) | 12u, false, "2.12"},
      {(2u << 16) | 12u, true, "2.C"},
      {0x00010000u, false, "1.0"},
      {0x0000FFFFu, true, "0.FFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IntVersionToText(c.version, c.hexadecimal), c.text)
        << std::hex << c.version << " " << c.hexadecimal;
  }
}

TEST(FileVersionText, OwnExecutableReportsCompiledVersion) {
  const std::string text = FileVersionText("/proc/self/exe");
  unsigned a, b, c, d;
  char extra;
  // The trailing %c must stay unmatched, so the result is 4 only when nothing follows the fourth
  // number.
  ASSERT_EQ(std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra), 4) << text;
  EXPECT_EQ(text.rfind(CORVANE_VERSION, 0), 0u) << text;
}

TEST(FileVersionText, OtherFilesHaveNone) {
  test::ScratchFolder folder;
  test::WriteFile(folder / "plain.bin", "MZ not an executable");
  EXPECT_EQ(FileVersionText(folder / "plain.bin"), "");
  EXPECT_EQ(FileVersionText(folder / "missing.exe"), "");
  EXPECT_EQ(FileVersionText(""), "");
}

TEST(WindowsVersion, IsTheRunningKernel) {
  struct utsname name {};
  ASSERT_EQ(uname(&name), 0);
  unsigned major = 0, minor = 0;
  ASSERT_GE(std::sscanf(name.release, "%u.%u", &major, &minor), 2);
  // Set to 99 beforehand, so outputs left unchanged by WindowsVersion fail the comparison.
  std::uint32_t gotMajor = 99, gotMinor = 99;
  WindowsVersion(gotMajor, gotMinor);
  EXPECT_EQ(gotMajor, major);
  EXPECT_EQ(gotMinor, minor);
}

}  // namespace
}  // namespace corvane
