#pragma once
// The service's side of the wire: reading one request from a connection and writing one reply.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace routesim {

struct HttpRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names as sent
  std::vector<uint8_t> body;                   // Content-Length bytes
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// Reads requests from one connection; `wakeFd` becoming readable stops every wait.
class RequestReader {
 public:
  RequestReader(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd) {}
  // False when the peer closed, the simulator stops, or the request is malformed.
  bool Next(HttpRequest& request);

 private:
  bool Fill();  // one more receive into pending_
  int fd_;
  int wakeFd_;
  std::vector<uint8_t> pending_;
};

// "HTTP/1.1 200 OK" with Content-Type and Content-Length; a text body gets its "\r\n".
std::vector<uint8_t> TextReply(const std::string& body);
std::vector<uint8_t> BinaryReply(const std::vector<uint8_t>& body);

}  // namespace routesim
