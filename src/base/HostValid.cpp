#include "base/HostValid.h"

#include <netdb.h>
#include <sys/socket.h>

#include "base/DottedAddress.h"

namespace corvane {

bool IsHostValid(const std::string& host) {
  if (ParseDottedAddress(host)) return true;
  // A number in any other form is no host name: the resolver would read "010" as octal.
  if (host.empty() || MeantAsNumericAddress(host)) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  freeaddrinfo(found);
  return true;
}

}  // namespace corvane
