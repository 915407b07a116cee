#pragma once
// The service's leg to one controller: each DATA.BIN packet goes out as one UDP datagram and the
// controller's reply datagram comes back.
#include <cstdint>
#include <string>
#include <vector>

namespace routesim {

class ControllerLink {
 public:
  ControllerLink() = default;
  ~ControllerLink();
  ControllerLink(const ControllerLink&) = delete;
  ControllerLink& operator=(const ControllerLink&) = delete;

  bool Open(const std::string& address, uint16_t port);
  // The reply datagram without the byte that evens its length; empty when none came in time.
  std::vector<uint8_t> Exchange(const std::vector<uint8_t>& packet, int timeoutMs);

 private:
  int fd_ = -1;
};

}  // namespace routesim
