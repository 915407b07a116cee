#include <gtest/gtest.h>

#include "projects/FileSpecMatch.h"
#include "projects/HostValid.h"
#include "projects/SplitText.h"

namespace corvane {
namespace {

TEST(SplitText, Pieces) {
  const struct {
    const char* text;
    StringList items;
  } cases[] = {
      {"a;;b", {"a", "", "b"}},
      {"a;", {"a"}},
      {"", {}},
      {";", {""}},
      {";a", {"", "a"}},
      {"*.MTB;*.TAB", {"*.MTB", "*.TAB"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitText(c.text, ';'), c.items) << c.text;
}

TEST(MatchesFileSpec, WholeTextCaseInsensitiveWildcards) {
  const struct {
    const char* text;
    const char* mask;
    bool match;
  } cases[] = {
      {"PROG.70K", "*.70?", true},
      {"/p/sub/prog.70k", "*.70?", true},
      {"PROG.70", "*.70?", false},    // "?" is exactly one character
      {"PROG.70KX", "*.70?", false},  // the whole text must match
      {"/p/SendRoot/LOG/A.TXT", "*SENDROOT/*", true},
      {"/p/SendRoot", "*SENDROOT/*", false},
      {"SENDROOT/", "*SENDROOT/*", true},  // "*" may match nothing
      {"/p/NOTSENDROOTX/A", "*SENDROOT/*", false},
      {"README", "*.*", true},  // "*.*" matches every name, dot or not
      {"", "*.*", true},
      {"a.tab", "*.MTB", false},
      {"abc", "a*c", true},
      {"abc", "a*b", false},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false},
      {"", "", true},
      {"x", "", false},
      {"", "*", true},
      {"\xE4.TXT", "?.TXT", true},
      {"\xE4.TXT", "\xC4.TXT", false},  // letter case is folded for A-Z only
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesFileSpec(c.text, c.mask), c.match) << c.text << " ~ " << c.mask;
}

TEST(IsHostValid, AddressesAndLocalNames) {
  EXPECT_TRUE(IsHostValid("127.0.0.1"));
  EXPECT_TRUE(IsHostValid("192.168.10.20"));
  EXPECT_TRUE(IsHostValid("localhost"));
  EXPECT_FALSE(IsHostValid(""));
  // The address test refuses 0.0.0.0; the numeric lookup then decides, without any query.
  EXPECT_TRUE(IsHostValid("0.0.0.0"));
}

}  // namespace
}  // namespace corvane
