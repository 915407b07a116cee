#pragma once
// Which local interface addresses a scan broadcasts from.

#include <cstddef>
#include <cstdint>
#include <vector>

struct ifaddrs;

namespace corvane {

constexpr std::size_t kMaxScanInterfaces = 32;

// IPv4 addresses (network byte order) of the interfaces in `list` that are up and not loopback, in list
// order, at most kMaxScanInterfaces.
std::vector<std::uint32_t> SelectScanAddresses(const ifaddrs* list);

// The same for the system's interfaces (getifaddrs); empty when they cannot be read.
std::vector<std::uint32_t> ScanInterfaceAddresses();

// The broadcast addresses (network byte order) of the IPv4 interfaces in `list` that have one, in list
// order: the subnet-directed broadcasts a datagram from this machine can reach.
std::vector<std::uint32_t> SelectBroadcastAddresses(const ifaddrs* list);

// The same for the system's interfaces; empty when they cannot be read.
std::vector<std::uint32_t> InterfaceBroadcastAddresses();

}  // namespace corvane
