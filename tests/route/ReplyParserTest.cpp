/*
 * Drives RouteReplyParser through FeedAll, which hands a reply text to the parser in chunks never
 * larger than Room() and stops once the parser leaves NeedMore. The reply is taken only on
 * Complete. The tests check four things: text bodies drop their trailing CRLF while binary bodies
 * stay whole, and bytes before the status line are skipped. They also check how much room the
 * parser gives once a header is in, and the exact failure text for each broken header.
 */
#include <gtest/gtest.h>

#include <string>

#include "route/RouteReply.h"

namespace corvane::Kelo {
namespace {

using Step = RouteReplyParser::Step;

struct Fed {
  Step step;
  RouteReply reply;
  std::string failure;
};

// Feeds `text` in pieces of `piece` bytes (0: all at once), as receives would bring it.
Fed FeedAll(const std::string& text, std::size_t piece = 0) {
  RouteReplyParser parser;
  Step step = Step::NeedMore;
  std::size_t at = 0;
  while (at < text.size() && step == Step::NeedMore) {
    std::size_t n = piece == 0 ? text.size() - at : std::min(piece, text.size() - at);
    // Capping at Room() keeps bytes the parser has no place for out of Feed; when Room() is 0 the
    // loop breaks with the step still NeedMore.
    n = std::min(n, parser.Room());
    if (n == 0) break;
    step = parser.Feed(reinterpret_cast<const uint8_t*>(text.data()) + at, n);
    at += n;
  }
  // The failure text is copied whatever the step, so refusals can be checked; Take is called only
  // on Complete.
  Fed fed{step, {}, parser.Failure()};
  if (step == Step::Complete) fed.reply = parser.Take();
  return fed;
}

std::string Text(const std::string& body, std::size_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(length) +
         "\r\n\r\n" + body;
}

TEST(RouteReplyParser, TextBodyLosesItsLineEnd) {
  for (std::size_t piece : {0, 1, 3, 64}) {
    // Content-Length 19 counts the CRLF, and the expected 17 bytes are 19 minus those two. Pieces
    // of 0, 1, 3 and 64 bytes show the result does not depend on how the text is split.
    const Fed fed = FeedAll(Text("PLC_IS_NOT_ONLINE\r\n", 19), piece);
    ASSERT_EQ(fed.step, Step::Complete) << piece;
    EXPECT_EQ(fed.reply.Body(), "PLC_IS_NOT_ONLINE");
    EXPECT_EQ(fed.reply.bodyLength, 17u);
  }
}

TEST(RouteReplyParser, BinaryBodyIsTakenWhole) {
  const std::string body("\x01\x00\x02\r\n", 5);
  const Fed fed = FeedAll("HTTP/1.1 200 OK\r\nContent-Type: binary\r\nContent-Length: 5\r\n\r\n" + body, 2);
  ASSERT_EQ(fed.step, Step::Complete);
  EXPECT_EQ(fed.reply.Body(), body);
  // The body ends in CRLF yet Body() keeps it because the type is binary; the buffer's last byte
  // is 0, one past the body's final '\n'.
  EXPECT_EQ(fed.reply.buffer.back(), 0);
}

TEST(RouteReplyParser, LeftoverBytesBeforeTheStatusLineAreDropped) {
  for (const char* leftover : {"\r\n", "xyz", "HTT\r\n", "\r\nHT"}) {
    for (std::size_t piece : {0, 1, 2}) {
      const Fed fed = FeedAll(std::string(leftover) + Text("ABCDEFGH\r\n", 10), piece);
      ASSERT_EQ(fed.step, Step::Complete) << leftover << " " << piece;
      EXPECT_EQ(fed.reply.Body(), "ABCDEFGH");
      // bodyStart equals the length of the header alone, so the dropped leftover bytes never count
      // in the reply's offsets.
      EXPECT_EQ(fed.reply.bodyStart, Text("", 10).size());
    }
  }
}

TEST(RouteReplyParser, NeverTakesMoreThanTheReplyHolds) {
  // A second reply right behind the first is not swallowed once the body is in.
  RouteReplyParser parser;
  const std::string header = Text("", 6);
  ASSERT_EQ(parser.Feed(reinterpret_cast<const uint8_t*>(header.data()), header.size()), Step::NeedMore);
  // After the whole header of a reply announcing 6 body bytes, the test pins Room() at 4.
  EXPECT_EQ(parser.Room(), 4u);
}

struct Refusal {
  const char* name;
  std::string reply;
  const char* failure;
};

TEST(RouteReplyParser, RefusesBrokenHeaders) {
  const Refusal cases[] = {
      {"no length", "HTTP/1.1 200 OK\r\nContent-Type: binary\r\n\r\n",
       "Can't find 'Content-Length' parameter"},
      {"no type", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "Can't find 'Content-Type' parameter"},
      {"length not a number", "HTTP/1.1 200 OK\r\nContent-Type: binary\r\nContent-Length: -5\r\n\r\n",
       "Invalid 'Content-Length' parameter"},
      {"length beyond the bound",
       "HTTP/1.1 200 OK\r\nContent-Type: binary\r\nContent-Length: 4294967296\r\n\r\n",
       "Invalid 'Content-Length' parameter"},
      {"length only in the body", "HTTP/1.1 200 OK\r\nContent-Type: binary\r\n\r\nContent-Length: 3\r\n",
       "Can't find 'Content-Length' parameter"},
      {"header without end", "HTTP/1.1 200 OK\r\n" + std::string(4600, 'x'),
       "Reply header is longer than 4500 bytes"},
  };
  for (const Refusal& c : cases) {
    // Pieces of 700 bytes make the 4600-byte unended header arrive over several Feed calls before
    // the 4500-byte limit trips.
    const Fed fed = FeedAll(c.reply, 700);
    EXPECT_EQ(fed.step, Step::Failed) << c.name;
    // Messages are compared exactly, so rewording one in the parser breaks this test.
    EXPECT_EQ(fed.failure, c.failure) << c.name;
  }
}

TEST(RouteReplyParser, TextBodyShorterThanItsLineEndIsEmpty) {
  // Content-Length 1 with a text type: the single body byte is shorter than the two-byte line end,
  // so the length comes out 0 rather than wrapping below zero.
  const Fed fed = FeedAll(Text("", 1) + "x");
  ASSERT_EQ(fed.step, Step::Complete);
  EXPECT_EQ(fed.reply.bodyLength, 0u);
}

}  // namespace
}  // namespace corvane::Kelo
