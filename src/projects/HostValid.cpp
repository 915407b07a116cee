/*
 * Tells whether a text can serve as a controller's IPv4 host.
 */
#include "projects/HostValid.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace corvane {

bool IsHostValid(const std::string& host) {
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) == 1 && address.s_addr != INADDR_ANY) return true;
  // An empty text never reaches the resolver.
  if (host.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  // Other text counts when an IPv4 lookup yields any address.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  freeaddrinfo(found);
  return true;
}

}  // namespace corvane
