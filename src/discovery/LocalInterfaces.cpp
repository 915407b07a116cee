/*
 * Picks IPv4 addresses out of an interface list: scan sources with one filter and broadcast
 * targets with another. The selectors take any list, so they can be tested on one that was built
 * by hand. The system versions fetch the list with getifaddrs, pass it to a selector and free it
 * afterwards.
 */
#include "LocalInterfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

namespace corvane {

std::vector<std::uint32_t> SelectScanAddresses(const ifaddrs* list) {
  std::vector<std::uint32_t> addresses;
  // The cap sits in the loop condition, so the walk stops once 32 addresses have been taken.
  for (const ifaddrs* entry = list; entry != nullptr && addresses.size() < kMaxScanInterfaces;
       entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    sockaddr_in address{};
    // The length copied fits because ifa_addr was checked to be AF_INET, which holds a
    // sockaddr_in.
    std::memcpy(&address, entry->ifa_addr, sizeof address);
    addresses.push_back(address.sin_addr.s_addr);
  }
  return addresses;
}

namespace {

std::vector<std::uint32_t> FromSystemList(std::vector<std::uint32_t> (*select)(const ifaddrs*)) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::vector<std::uint32_t> addresses = select(list);
  // The selectors return plain address values, so the list can be freed before returning.
  freeifaddrs(list);
  return addresses;
}

}  // namespace

std::vector<std::uint32_t> ScanInterfaceAddresses() {
  return FromSystemList(SelectScanAddresses);
}

std::vector<std::uint32_t> SelectBroadcastAddresses(const ifaddrs* list) {
  std::vector<std::uint32_t> addresses;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    // An interface counts only when it has both the flag and a broadcast address. This list is not
    // capped and does not skip interfaces that are down or loopback.
    if ((entry->ifa_flags & IFF_BROADCAST) == 0 || entry->ifa_broadaddr == nullptr) continue;
    sockaddr_in broadcast{};
    std::memcpy(&broadcast, entry->ifa_broadaddr, sizeof broadcast);
    addresses.push_back(broadcast.sin_addr.s_addr);
  }
  return addresses;
}

std::vector<std::uint32_t> InterfaceBroadcastAddresses() {
  return FromSystemList(SelectBroadcastAddresses);
}

}  // namespace corvane
