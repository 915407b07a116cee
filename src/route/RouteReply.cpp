/*
 * Parses one HTTP-style reply from bytes fed in pieces. Feed appends at most Room() bytes and
 * drops anything before the "HTTP" status start. Once "\r\n\r\n" shows up, ParseHeader reads
 * Content-Length and Content-Type from the header alone and fixes where the body starts and how
 * long it is. From then on each Feed only checks whether the body is complete. Take hands the
 * bytes over with a trailing zero and leaves the parser spent.
 */
#include "route/RouteReply.h"

#include <algorithm>
#include <cctype>

namespace corvane::Kelo {
namespace {

constexpr std::string_view kHttp = "HTTP";
constexpr std::string_view kHeaderEnd = "\r\n\r\n";

// Returns the offset of the first match that lies wholly within the first limit bytes, or npos.
std::size_t Find(const std::vector<uint8_t>& bytes, std::size_t limit, std::string_view what) {
  const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(limit, bytes.size()));
  const auto at = std::search(bytes.begin(), end, what.begin(), what.end(),
                              [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
  return at == end ? std::string_view::npos : static_cast<std::size_t>(at - bytes.begin());
}

bool Space(uint8_t c) {
  return std::isspace(c) != 0;
}

// The second whitespace-separated word from `from` on, within the header.
std::string SecondWord(const std::vector<uint8_t>& bytes, std::size_t from, std::size_t limit) {
  // Skips the first word (the parameter name), then the spaces, and takes the next word:
  // "Content-Length: 12" gives "12".
  std::size_t i = from;
  while (i < limit && !Space(bytes[i])) ++i;
  while (i < limit && Space(bytes[i])) ++i;
  std::string word;
  while (i < limit && !Space(bytes[i])) word += static_cast<char>(bytes[i++]);
  return word;
}

// Decimal digits only, refused above the body bound.
bool ParseLength(const std::string& word, std::size_t& value) {
  // Nine digits at most keep the value far from size_t overflow before the bound check.
  if (word.empty() || word.size() > 9) return false;
  value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value <= kMaxReplyBody;
}

}  // namespace

RouteReplyParser::RouteReplyParser() {
  received_.reserve(kMaxReplyHeader + 1);
}

std::size_t RouteReplyParser::Room() const {
  if (!failure_.empty()) return 0;
  // Before the header ends only the header bound applies; afterwards exactly the body remains. For
  // example, bodyStart 120 and bodyLength 30 with 140 bytes held leave room for 10.
  const std::size_t limit = inBody_ ? bodyStart_ + bodyLength_ : kMaxReplyHeader;
  return limit > received_.size() ? limit - received_.size() : 0;
}

RouteReplyParser::Step RouteReplyParser::Feed(const uint8_t* data, std::size_t n) {
  if (!failure_.empty()) return Step::Failed;
  received_.insert(received_.end(), data, data + std::min(n, Room()));
  if (inBody_) return CheckBody();

  const std::size_t http = Find(received_, received_.size(), kHttp);
  if (http == std::string_view::npos) {
    // Leftovers of an earlier reply (the "\r\n" of a text body) are dropped. A tail that may be
    // the start of "HTTP" stays, so that a status line cut between two reads is still found.
    std::size_t keep = std::min<std::size_t>(received_.size(), kHttp.size() - 1);
    while (keep > 0 &&
           !std::equal(received_.end() - static_cast<std::ptrdiff_t>(keep), received_.end(), kHttp.begin(),
                       [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }))
      --keep;
    received_.erase(received_.begin(), received_.end() - static_cast<std::ptrdiff_t>(keep));
    return Step::NeedMore;
  }
  // The reply is realigned so the header starts at "HTTP", which makes bodyStart an offset from
  // the status line.
  if (http > 0) received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(http));

  const std::size_t end = Find(received_, received_.size(), kHeaderEnd);
  if (end == std::string_view::npos) {
    // Room() stops at 4500 bytes, so a header not ended by then can never end.
    if (received_.size() >= kMaxReplyHeader) {
      failure_ = "Reply header is longer than 4500 bytes";
      return Step::Failed;
    }
    return Step::NeedMore;
  }
  return ParseHeader(end + kHeaderEnd.size());
}

RouteReplyParser::Step RouteReplyParser::ParseHeader(std::size_t headerLength) {
  // Only the header is searched: a body may hold any bytes, the parameter names included.
  const std::size_t lengthAt = Find(received_, headerLength, "Content-Length");
  if (lengthAt == std::string_view::npos) {
    failure_ = "Can't find 'Content-Length' parameter";
    return Step::Failed;
  }
  std::size_t contentLength = 0;
  if (!ParseLength(SecondWord(received_, lengthAt, headerLength), contentLength)) {
    failure_ = "Invalid 'Content-Length' parameter";
    return Step::Failed;
  }
  const std::size_t typeAt = Find(received_, headerLength, "Content-Type");
  if (typeAt == std::string_view::npos) {
    failure_ = "Can't find 'Content-Type' parameter";
    return Step::Failed;
  }
  const bool binary = SecondWord(received_, typeAt, headerLength) == "binary";
  bodyStart_ = headerLength;
  // A text body ends with "\r\n", which is not part of it.
  bodyLength_ = binary ? contentLength : (contentLength >= 2 ? contentLength - 2 : 0);
  inBody_ = true;
  return CheckBody();
}

RouteReplyParser::Step RouteReplyParser::CheckBody() {
  return received_.size() >= bodyStart_ + bodyLength_ ? Step::Complete : Step::NeedMore;
}

RouteReply RouteReplyParser::Take() {
  RouteReply reply;
  // total is taken before the zero byte is appended. A reply from Take holds at least its header,
  // so it is never Empty().
  reply.total = received_.size();
  reply.bodyStart = bodyStart_;
  reply.bodyLength = bodyLength_;
  reply.buffer = std::move(received_);
  reply.buffer.push_back(0);
  received_.clear();
  return reply;
}

}  // namespace corvane::Kelo
