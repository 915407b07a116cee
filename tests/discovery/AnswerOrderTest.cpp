/*
 * Tests for the order in which discovered controllers are listed and turned into tiles.
 * AddressOrderKey reads the network-order address with the first octet as the lowest byte, so the
 * last octet weighs most. SortAnswers orders by that key and keeps equal keys in their incoming
 * order. AddDeviceTiles and ScanForDevices hand controllers to the tile callback in that order.
 * The scan cases run against FakeDiscoverySockets and expect tiles only after a scan that
 * succeeds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeDiscoverySockets.h"
#include "IdentAnswerBuilder.h"
#include "discovery/AnswerOrder.h"
#include "discovery/DeviceDiscovery.h"

namespace corvane {
namespace {

using test::Ip;

TDiscoveredPLC Plc(const char* address, const char* cpu) {
  TDiscoveredPLC plc;
  plc.ipAddress = Ip(address);
  plc.cpuType = cpu;
  return plc;
}

std::vector<std::string> Listing(const std::vector<TDiscoveredPLC>& answers) {
  std::vector<std::string> listing;
  for (const TDiscoveredPLC& a : answers) listing.push_back(DottedAddress(a.ipAddress) + " " + a.cpuType);
  return listing;
}

TEST(AnswerOrderTest, KeyTakesTheFirstOctetAsLeastSignificant) {
  EXPECT_EQ(AddressOrderKey(Ip("192.168.1.20")), 0x1401A8C0u);
  EXPECT_EQ(AddressOrderKey(Ip("1.0.0.0")), 1u);
  EXPECT_EQ(AddressOrderKey(Ip("0.0.0.1")), 0x01000000u);
}

TEST(AnswerOrderTest, LastOctetDecidesFirst) {
  std::vector<TDiscoveredPLC> answers{Plc("192.168.1.20", "A"), Plc("192.168.2.10", "B"),
                                      Plc("10.0.0.1", "C"), Plc("192.168.1.1", "D"), Plc("255.0.0.1", "E")};
  SortAnswers(answers);
  EXPECT_EQ(Listing(answers), (std::vector<std::string>{"10.0.0.1 C", "255.0.0.1 E", "192.168.1.1 D",
                                                        "192.168.2.10 B", "192.168.1.20 A"}));
}

TEST(AnswerOrderTest, EqualAddressesKeepTheirOrderAndDuplicatesStay) {
  std::vector<TDiscoveredPLC> answers{Plc("10.0.0.9", "first"), Plc("10.0.0.5", "x"),
                                      Plc("10.0.0.9", "second"), Plc("10.0.0.9", "third")};
  SortAnswers(answers);
  EXPECT_EQ(Listing(answers),
            (std::vector<std::string>{"10.0.0.5 x", "10.0.0.9 first", "10.0.0.9 second", "10.0.0.9 third"}));
}

TEST(DeviceTileDataPathTest, TilesAreAddedInDisplayOrder) {
  std::vector<std::string> tiles;
  AddDeviceTiles({Plc("192.168.1.20", "A"), Plc("192.168.2.10", "B")},
                 [&](const TDiscoveredPLC& plc) { tiles.push_back(plc.cpuType); });
  EXPECT_EQ(tiles, (std::vector<std::string>{"B", "A"}));
}

struct ScanCase {
  const char* name;
  const char* failOperation;  // nullptr: the scan succeeds
  bool controllersAnswer;
  int result;
  std::vector<std::string> tiles;
};

void PrintTo(const ScanCase& c, std::ostream* os) {
  *os << c.name;
}

class ScanDataPathTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanDataPathTest, TilesFollowOnlyASuccessfulScanInDisplayOrder) {
  const ScanCase& c = GetParam();
  test::FakeDiscoverySockets sockets;
  sockets.interfaces = {Ip("10.0.1.1")};
  // Failing the first receive makes the scan return -14 and add no tiles, even though answers are
  // queued.
  if (c.failOperation != nullptr) sockets.FailOn(c.failOperation, 1);
  if (c.controllersAnswer) {
    // Only requests whose function byte is 0x6E, the identification request, get answers. Every
    // other request gets nothing.
    sockets.onRequest = [](std::uint32_t, std::uint8_t function) -> std::vector<test::FakeDatagram> {
      if (function != 0x6E) return {};
      return {{Ip("192.168.1.20"), test::BuildIdentAnswer({"A", "", "", ""})},
              {Ip("192.168.2.10"), test::BuildIdentAnswer({"B", "", "", ""})}};
    };
  }
  std::vector<std::string> tiles;
  // The progress callback is ignored. In these cases the result is the number of controllers
  // found, or -14 when the receive fails.
  EXPECT_EQ(
      ScanForDevices(
          61682, 500, [](int) {}, [&](const TDiscoveredPLC& plc) { tiles.push_back(plc.cpuType); }, sockets),
      c.result);
  EXPECT_EQ(tiles, c.tiles);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ScanDataPathTest,
                         ::testing::Values(ScanCase{"Found", nullptr, true, 2, {"B", "A"}},
                                           ScanCase{"NothingAnswered", nullptr, false, 0, {}},
                                           ScanCase{"ScanFailed", "recv", true, -14, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
