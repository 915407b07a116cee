/*
 * Builds fake interface lists in the shape getifaddrs returns and checks which addresses
 * SelectScanAddresses and SelectBroadcastAddresses keep from them. InterfaceList keeps the
 * addresses and the entries in deques, so each entry can point at its address, and Head chains the
 * entries together only when it is called, so it must come after the last Add. The tests show that
 * only IPv4 entries that are up and not loopback are kept, in list order, at most 32 of them, and
 * that broadcast addresses come only from entries that carry one.
 */
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <deque>
#include <string>
#include <vector>

#include "FakeDiscoverySockets.h"
#include "discovery/DiscoveredPlc.h"
#include "discovery/LocalInterfaces.h"

namespace corvane {
namespace {

// A hand-made interface list in the shape getifaddrs returns.
class InterfaceList {
 public:
  void AddIpv4(const char* address, unsigned flags, const char* broadcast = nullptr) {
    // Adding to the back of a deque keeps references to earlier elements valid, so pointers held
    // by earlier entries stay good.
    sockaddr_in& a = v4_.emplace_back();
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = test::Ip(address);
    Add(reinterpret_cast<sockaddr*>(&a), flags);
    if (broadcast != nullptr) {
      sockaddr_in& b = v4_.emplace_back();
      b.sin_family = AF_INET;
      b.sin_addr.s_addr = test::Ip(broadcast);
      // The broadcast address goes on the entry Add has just appended.
      entries_.back().ifa_broadaddr = reinterpret_cast<sockaddr*>(&b);
    }
  }
  void AddIpv6(unsigned flags) {
    sockaddr_in6& a = v6_.emplace_back();
    a.sin6_family = AF_INET6;
    Add(reinterpret_cast<sockaddr*>(&a), flags);
  }
  void AddWithoutAddress(unsigned flags) { Add(nullptr, flags); }

  const ifaddrs* Head() {
    // The last entry keeps the null ifa_next it was created with, which ends the chain; an empty
    // list gives a null head.
    for (std::size_t i = 0; i + 1 < entries_.size(); ++i) entries_[i].ifa_next = &entries_[i + 1];
    return entries_.empty() ? nullptr : &entries_.front();
  }

 private:
  void Add(sockaddr* address, unsigned flags) {
    // emplace_back with no arguments zeroes the whole struct, so the name, netmask, broadcast
    // address and ifa_next of a new entry all start null.
    ifaddrs& entry = entries_.emplace_back();
    entry.ifa_addr = address;
    entry.ifa_flags = flags;
  }
  std::deque<sockaddr_in> v4_;
  std::deque<sockaddr_in6> v6_;
  std::deque<ifaddrs> entries_;
};

std::vector<std::string> Dotted(const std::vector<std::uint32_t>& addresses) {
  std::vector<std::string> result;
  for (std::uint32_t a : addresses) result.push_back(DottedAddress(a));
  return result;
}

TEST(LocalInterfacesTest, KeepsIpv4InterfacesThatAreUpAndNotLoopbackInListOrder) {
  InterfaceList list;
  list.AddIpv4("127.0.0.1", IFF_UP | IFF_LOOPBACK);
  list.AddIpv4("10.0.2.1", IFF_UP | IFF_BROADCAST);
  list.AddIpv6(IFF_UP);
  list.AddIpv4("10.0.3.1", IFF_BROADCAST);  // down
  list.AddWithoutAddress(IFF_UP);
  list.AddIpv4("10.0.1.1", IFF_UP);
  EXPECT_EQ(Dotted(SelectScanAddresses(list.Head())), (std::vector<std::string>{"10.0.2.1", "10.0.1.1"}));
}

TEST(LocalInterfacesTest, TakesAtMostThirtyTwo) {
  InterfaceList list;
  for (int i = 0; i < 40; ++i) list.AddIpv4(("10.0." + std::to_string(i) + ".1").c_str(), IFF_UP);
  const std::vector<std::uint32_t> addresses = SelectScanAddresses(list.Head());
  ASSERT_EQ(addresses.size(), 32u);
  EXPECT_EQ(DottedAddress(addresses.back()), "10.0.31.1");
}

TEST(LocalInterfacesTest, BroadcastAddressesOfTheInterfacesThatHaveOne) {
  InterfaceList list;
  list.AddIpv4("127.0.0.1", IFF_UP | IFF_LOOPBACK);
  list.AddIpv4("10.0.2.1", IFF_UP | IFF_BROADCAST, "10.0.2.255");
  list.AddIpv6(IFF_UP | IFF_BROADCAST);
  // This entry is up but has neither IFF_BROADCAST nor a broadcast address, so it gives nothing
  // here.
  list.AddIpv4("10.0.1.1", IFF_UP);  // point-to-point: no broadcast
  list.AddIpv4("192.168.7.9", IFF_UP | IFF_BROADCAST, "192.168.7.15");
  EXPECT_EQ(Dotted(SelectBroadcastAddresses(list.Head())),
            (std::vector<std::string>{"10.0.2.255", "192.168.7.15"}));
}

}  // namespace
}  // namespace corvane
