#pragma once
// A stand-in controller for the discovery requests: answers the link-status request and the
// identification-string request with scripted datagrams (good or broken ones).

#include <cstdint>
#include <vector>

namespace corvane::test {

struct ResponderScript {
  bool answerLinkStatus = true;
  // Sent in this order to every identification-string request; empty means no answer.
  std::vector<std::vector<std::uint8_t>> identAnswers;
};

class UdpResponder {
 public:
  explicit UdpResponder(ResponderScript script) : script_(std::move(script)) {}
  UdpResponder(const UdpResponder&) = delete;
  UdpResponder& operator=(const UdpResponder&) = delete;
  ~UdpResponder();

  // Binds (address in network byte order, port; 0 lets the system choose). Address reuse is set so
  // several responders can share a port to hear broadcasts.
  bool Bind(std::uint32_t address, std::uint16_t port);
  std::uint16_t Port() const { return port_; }
  int Handle() const { return socket_; }

  // Waits up to `pollMs` (-1: no limit) for one datagram and answers it if it is a discovery request.
  // Returns the number of datagrams sent (0 or more) for a request, -1 when nothing came or it was no
  // discovery request, -2 on a socket failure.
  int ServeOne(int pollMs);

 private:
  ResponderScript script_;
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace corvane::test
