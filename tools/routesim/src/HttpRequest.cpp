/*
 * Reads HTTP requests from a stream socket into HttpRequest values and builds fixed "200 OK"
 * replies. RequestReader keeps every received byte in pending_, so Next takes exactly one header
 * block plus its Content-Length body and leaves any further bytes for the next call. Fill is the
 * only place that blocks, and it waits on both the connection and the wake descriptor. TextReply
 * and BinaryReply both go through Reply, which prefixes the status line and the two headers.
 */
#include "HttpRequest.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace routesim {
namespace {

// Requests of the client are small; anything larger is not one of them.
constexpr std::size_t kMaxHeader = 8192;
// Next refuses a request whose Content-Length exceeds this before reading any of the body.
constexpr std::size_t kMaxBody = 65536;

// Strips spaces and tabs at both ends; a value of only blanks becomes empty, e.g. " 12\t" gives
// "12".
std::string Trim(std::string text) {
  const auto first = text.find_first_not_of(" \t");
  const auto last = text.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

std::vector<uint8_t> Reply(const char* type, const std::vector<uint8_t>& body) {
  const std::string header = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + type +
                             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  std::vector<uint8_t> reply(header.begin(), header.end());
  reply.insert(reply.end(), body.begin(), body.end());
  return reply;
}

}  // namespace

// Polls with no timeout. Any event on the wake descriptor, errors included, returns false even if
// request bytes are waiting. A recv of 0 (peer closed) or a failed recv also returns false. At
// most 4096 bytes are appended per call.
bool RequestReader::Fill() {
  uint8_t chunk[4096];
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int r = ::poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || fds[1].revents != 0) return false;
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending_.insert(pending_.end(), chunk, chunk + n);
    return true;
  }
}

bool RequestReader::Next(HttpRequest& request) {
  request = HttpRequest{};
  constexpr std::string_view end = "\r\n\r\n";
  std::vector<uint8_t>::iterator at;
  while ((at = std::search(pending_.begin(), pending_.end(), end.begin(), end.end())) == pending_.end()) {
    // The size check only runs while no terminator has been found, so a header can reach
    // kMaxHeader plus one chunk before it is refused.
    if (pending_.size() > kMaxHeader || !Fill()) return false;
  }
  const std::string header(pending_.begin(), at);
  // Drops the header and its blank line, so pending_ now starts at the body.
  pending_.erase(pending_.begin(), at + static_cast<std::ptrdiff_t>(end.size()));

  std::size_t lineEnd = header.find("\r\n");
  const std::string first = header.substr(0, lineEnd);
  const std::size_t space = first.find(' ');
  if (space == std::string::npos) return false;
  request.method = first.substr(0, space);
  // Takes the text between the first and second space, e.g. "GET /INDEX.XML HTTP/1.1" gives
  // "/INDEX.XML". With no second space, the length is huge and substr runs to the end.
  request.path = first.substr(space + 1, first.find(' ', space + 1) - space - 1);
  // Starts at the line after the request line; the last line has no CRLF, so lineEnd becomes npos
  // and the loop stops. Lines without a colon are ignored, and a repeated name keeps its last
  // value.
  while (lineEnd != std::string::npos) {
    const std::size_t start = lineEnd + 2;
    lineEnd = header.find("\r\n", start);
    const std::string line =
        header.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) request.headers[line.substr(0, colon)] = Trim(line.substr(colon + 1));
  }
  const std::string lengthText = request.Header("Content-Length");
  // The header lookup is an exact, case-sensitive match; text strtoul cannot parse yields 0.
  const std::size_t length = lengthText.empty() ? 0 : std::strtoul(lengthText.c_str(), nullptr, 10);
  if (length > kMaxBody) return false;
  while (pending_.size() < length)
    if (!Fill()) return false;
  request.body.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
  return true;
}

std::vector<uint8_t> TextReply(const std::string& body) {
  const std::string text = body + "\r\n";
  return Reply("text/plain", std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> BinaryReply(const std::vector<uint8_t>& body) {
  return Reply("binary", body);
}

}  // namespace routesim
