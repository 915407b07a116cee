/*
 * Fixes the exact bytes of both discovery requests and the rule for a discovery datagram's size.
 */
#include <gtest/gtest.h>

#include "discovery/DiscoveryRequests.h"

namespace corvane {
namespace {

TEST(DiscoveryRequestsTest, LinkStatusRequestBytes) {
  const DiscoveryRequest expected{0x01, 0x00, 0x02, 0x00, 0x00, 0x06, 0x10, 0x00, 0x7D, 0x69, 0xE6, 0x16};
  EXPECT_EQ(LinkStatusRequest(), expected);
}

TEST(DiscoveryRequestsTest, IdentStringRequestBytes) {
  const DiscoveryRequest expected{0x02, 0x00, 0x02, 0x00, 0x00, 0x06, 0x10, 0x00, 0x7D, 0x6E, 0xEB, 0x16};
  EXPECT_EQ(IdentStringRequest(), expected);
}

// A 6-byte header plus the frame, rounded up to even: 6 gives 12, 13 gives 19 and then 20, and 12
// gives 18.
TEST(DiscoveryRequestsTest, DatagramSizeIsHeaderPlusFrameRoundedUpToEven) {
  EXPECT_EQ(DiscoveryDatagramSize(6), 12u);
  EXPECT_EQ(DiscoveryDatagramSize(13), 20u);
  EXPECT_EQ(DiscoveryDatagramSize(12), 18u);
}

}  // namespace
}  // namespace corvane
