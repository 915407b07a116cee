/*
 * Builds each fixed discovery request once, on first use, and computes how many bytes a discovery
 * datagram takes to send.
 */
#include "DiscoveryRequests.h"

namespace corvane {
namespace {

constexpr std::uint8_t kPlcStation = 0x00;
constexpr std::uint8_t kPcStation = 0x7D;

DiscoveryRequest BuildRequest(std::uint16_t sequence, std::uint8_t functionCode) {
  DiscoveryRequest d{};
  d[0] = static_cast<std::uint8_t>(sequence & 0xFF);  // sequence number, low byte first
  d[1] = static_cast<std::uint8_t>(sequence >> 8);
  d[2] = 0x02;  // datagram kind
  d[3] = 0x00;
  d[4] = 0x00;  // frame length, high byte first
  d[5] = 0x06;
  d[6] = 0x10;  // fixed-length frame
  d[7] = kPlcStation;
  d[8] = kPcStation;
  d[9] = functionCode;
  // Only the station and function bytes are summed. For link status, 0x00 + 0x7D + 0x69 = 0xE6;
  // for identification, the sum is 0xEB.
  d[10] = static_cast<std::uint8_t>(d[7] + d[8] + d[9]);  // frame checksum, modulo 256
  d[11] = 0x16;
  return d;
}

}  // namespace

const DiscoveryRequest& LinkStatusRequest() {
  // A function-local static is built on the first call and shared by every later caller.
  static const DiscoveryRequest request = BuildRequest(1, kLinkStatusFunction);
  return request;
}

const DiscoveryRequest& IdentStringRequest() {
  static const DiscoveryRequest request = BuildRequest(2, kIdentStringFunction);
  return request;
}

std::size_t DiscoveryDatagramSize(std::uint8_t frameLengthLow) {
  // A low byte of 6 gives (6 + 7) / 2 * 2 = 12, the size of both requests.
  return ((static_cast<std::size_t>(frameLengthLow) + 7) / 2) * 2;
}

}  // namespace corvane
