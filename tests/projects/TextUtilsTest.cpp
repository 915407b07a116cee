#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "base/DottedAddress.h"
#include "base/FileSpecMatch.h"
#include "base/HostValid.h"
#include "base/SplitText.h"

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

// Every reader of a typed address (search field, /IP, job file) reads it as the connection does. The
// C library's inet_aton reads "010" as octal eight: 127.000.000.010 would be the controller at .8.
TEST(DottedAddress, DecimalOnlyAndNoOtherNumberReachesTheResolver) {
  const struct {
    const char* text;
    const char* address;  // nullptr: not an address
    bool hostValid;
  } cases[] = {
      {"127.0.0.10", "127.0.0.10", true},
      {"127.000.000.010", "127.0.0.10", true},
      {"192.168.001.010", "192.168.1.10", true},
      {"010.0.0.1", "10.0.0.1", true},
      {"0.0.0.0", "0.0.0.0", true},
      {"255.255.255.255", "255.255.255.255", true},
      {"127.0.0.256", nullptr, false},
      {"127.0.0.1111", nullptr, false},
      {"127.1", nullptr, false},       // inet_aton: 127.0.0.1
      {"2130706433", nullptr, false},  // inet_aton: 127.0.0.1
      {"0x7f.0.0.1", nullptr, false},  // inet_aton: hexadecimal
      {"127.0.0.1.", nullptr, false},
      {"127..0.1", nullptr, false},
      {" 127.0.0.1", nullptr, false},
      {"127.0.0.1 ", nullptr, false},
      {"", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseDottedAddress(c.text);
    ASSERT_EQ(parsed.has_value(), c.address != nullptr);
    if (parsed) {
      char text[INET_ADDRSTRLEN] = {};
      in_addr address{};
      address.s_addr = *parsed;
      EXPECT_STREQ(inet_ntop(AF_INET, &address, text, sizeof text), c.address);
    }
    EXPECT_EQ(IsHostValid(c.text), c.hostValid);
  }
  EXPECT_FALSE(MeantAsNumericAddress("plc7.plant"));
  EXPECT_FALSE(MeantAsNumericAddress("localhost"));
}

}  // namespace
}  // namespace corvane
