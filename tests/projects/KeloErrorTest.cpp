/*
 * Tests KeloError, an exception with a message, a numeric code that defaults to 0 and an optional
 * inner KeloError, and ThrowLocation, which formats a unit name and a line number.
 */
#include <gtest/gtest.h>

#include "base/KeloError.h"

namespace corvane {
namespace {

TEST(KeloError, CarriesMessageCodeAndNoInnerByDefault) {
  const KeloError plain("Not archive");
  EXPECT_STREQ(plain.what(), "Not archive");
  EXPECT_EQ(plain.Code(), 0u);
  EXPECT_EQ(plain.Inner(), nullptr);

  const KeloError coded("Couldn't connect", 0xE0000007u);
  EXPECT_EQ(coded.Code(), 0xE0000007u);
}

TEST(KeloError, WrapsACaughtKeloErrorAsInnerChain) {
  const KeloError innermost("socket failed", 0xE0000006u);
  const KeloError middle("connect failed", 0xE0000007u, innermost);
  const KeloError outer("login failed", 0xE0000008u, middle);
  ASSERT_NE(outer.Inner(), nullptr);
  EXPECT_EQ(outer.Inner()->Code(), 0xE0000007u);
  ASSERT_NE(outer.Inner()->Inner(), nullptr);
  EXPECT_STREQ(outer.Inner()->Inner()->what(), "socket failed");
  // ChainText joins the messages from outer to innermost with a blank line between each pair.
  EXPECT_EQ(outer.ChainText(), "login failed\n\nconnect failed\n\nsocket failed");
}

TEST(KeloError, OtherErrorsAreNotKeptAsInner) {
  const std::runtime_error foreign("bad_alloc or the like");
  // An error that is not a KeloError is not kept, so the chain holds only the wrapper's own
  // message.
  const KeloError wrapped("wrapping", 5, foreign);
  EXPECT_EQ(wrapped.Inner(), nullptr);
  EXPECT_EQ(wrapped.ChainText(), "wrapping");
}

TEST(ThrowLocation, NamesUnitAndLine) {
  EXPECT_EQ(ThrowLocation("keloroute", 412), "Thrown from file keloroute, line 412");
  EXPECT_EQ(ThrowLocation("stringversion", 0), "Thrown from file stringversion, line 0");
  // The largest 32-bit unsigned line number prints in full.
  EXPECT_EQ(ThrowLocation("u", 4294967295u), "Thrown from file u, line 4294967295");
}

}  // namespace
}  // namespace corvane
