// Bare frames (serial line, USB converter) go through the same pipeline as datagrams: a header is
// put around the request and taken off the reply.
#include "Bytes.h"
#include "plcsim/Controller.h"

namespace plcsim {

Response Controller::HandleFrame(const uint8_t* frame, size_t n, const std::string& peer) {
  Bytes datagram{0, 0, 2, 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  datagram.insert(datagram.end(), frame, frame + n);
  Response response = Handle(datagram.data(), datagram.size(), peer);
  if (response.datagram.size() >= 6) {
    size_t length = (static_cast<size_t>(response.datagram[4]) << 8) | response.datagram[5];
    if (length > response.datagram.size() - 6) length = response.datagram.size() - 6;
    response.datagram =
        Bytes(response.datagram.begin() + 6, response.datagram.begin() + 6 + static_cast<long>(length));
  } else {
    response.datagram.clear();
  }
  return response;
}

}  // namespace plcsim
