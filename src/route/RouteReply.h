#pragma once
// Reading one reply of the routing service: a byte-fed parser with no socket and no clock, so the
// fuzz target and the tests drive it directly; TKeloRoute feeds it from its socket.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::Kelo {

// The header, "\r\n\r\n" included, must arrive within this many bytes.
inline constexpr std::size_t kMaxReplyHeader = 4500;
// No reply of the service comes near this; a larger Content-Length is refused before anything is
// allocated for it.
inline constexpr std::size_t kMaxReplyBody = 65536;

struct RouteReply {
  std::vector<uint8_t> buffer;  // header and body as received, followed by at least one zero byte
  std::size_t total = 0;        // bytes received; 0: the peer closed the connection, no reply
  std::size_t bodyStart = 0;
  std::size_t bodyLength = 0;  // text bodies without their closing "\r\n"

  bool Empty() const { return total == 0; }
  std::string_view Body() const {
    return {reinterpret_cast<const char*>(buffer.data()) + bodyStart, bodyLength};
  }
};

class RouteReplyParser {
 public:
  enum class Step { NeedMore, Complete, Failed };

  RouteReplyParser();
  // Most bytes the next receive may bring; reading more would take bytes of a later reply.
  std::size_t Room() const;
  // Takes at most Room() of the `n` bytes.
  Step Feed(const uint8_t* data, std::size_t n);
  // Why Feed failed: one of the receiving errors' messages.
  const std::string& Failure() const { return failure_; }
  // The complete reply; the parser is spent afterwards.
  RouteReply Take();

 private:
  Step ParseHeader(std::size_t headerLength);
  Step CheckBody();

  std::vector<uint8_t> received_;
  bool inBody_ = false;
  std::size_t bodyStart_ = 0;
  std::size_t bodyLength_ = 0;
  std::string failure_;
};

}  // namespace corvane::Kelo
