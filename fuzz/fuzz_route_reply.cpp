// The routing service's replies as ReceiveReply reads them: the input is cut into receives whose sizes
// come from its first byte, so every stage of the reader sees data arriving in pieces.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "route/RouteReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  ++data;
  --size;
  corvane::Kelo::RouteReplyParser parser;
  std::size_t at = 0;
  auto step = corvane::Kelo::RouteReplyParser::Step::NeedMore;
  while (at < size && step == corvane::Kelo::RouteReplyParser::Step::NeedMore) {
    std::size_t n = size - at < piece ? size - at : piece;
    if (n > parser.Room()) n = parser.Room();
    if (n == 0) break;
    step = parser.Feed(data + at, n);
    at += n;
  }
  if (step == corvane::Kelo::RouteReplyParser::Step::Complete) {
    const corvane::Kelo::RouteReply reply = parser.Take();
    // The body lies inside what was received, and a zero follows it.
    if (reply.bodyStart + reply.bodyLength > reply.total || reply.buffer.size() <= reply.total)
      __builtin_trap();
    volatile uint8_t sink = 0;
    for (char c : reply.Body()) sink = sink ^ static_cast<uint8_t>(c);
    (void)sink;
  }
  return 0;
}
