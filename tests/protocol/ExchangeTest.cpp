// The UDP exchange against a scripted peer: datagram layout, sequence numbers, lying or short
// datagrams, broadcast, closed objects, open results and socket reuse.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "LoopbackParams.h"
#include "RawPeer.h"
#include "protocol/ErrorCodes.h"
#include "protocol/SynPlcCom.h"
#include "protocol/SynZebLinkL2.h"

namespace corvane {
namespace {

using test::Bytes;
using test::LoopbackParams;
using test::RawPeer;

// Answers the link probe and acknowledges everything else; `extra` may replace the answer.
RawPeer::Responder Friendly(std::function<std::vector<Bytes>(const Bytes&)> extra = nullptr) {
  return [extra](const Bytes& request) -> std::vector<Bytes> {
    // The probe is recognised as a short frame (start byte 0x10) sitting right after the six-byte
    // datagram head, with 0x69 as its fourth byte, so `extra` never sees it and every open
    // succeeds.
    if (request.size() >= 10 && request[6] == 0x10 && request[9] == 0x69)
      return {RawPeer::Datagram(request, RawPeer::Ack())};
    // Every other request goes to `extra` when given, otherwise it gets the plain acknowledgement
    // below.
    if (extra) return extra(request);
    return {RawPeer::Datagram(request, RawPeer::Ack())};
  };
}

// Counts entries under /proc/self/fd; the "." and ".." entries and the directory's own descriptor
// are counted too, so only a difference between two calls means anything.
int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

// Service 2 with three data bytes gives a 13-byte long frame (4 head, destination, source,
// function code, service, 3 data, checksum, end), and with two bytes a 12-byte one.
TEST(ExchangeTest, DatagramLayoutAndPadding) {
  RawPeer peer(Friendly());
  TSynPlcCom com;
  ASSERT_EQ(com.OpenChannel("E", LoopbackParams(peer.Port())), 0);
  uint8_t reply[250];
  int32_t length = -1;
  const uint8_t three[3] = {1, 2, 3};
  ASSERT_TRUE(com.Transact(2, three, 3, reply, length));  // 13-byte frame
  ASSERT_TRUE(com.Transact(2, three, 2, reply, length));  // 12-byte frame
  EXPECT_EQ(length, 0);
  // The open's link probe comes first, so the two requests are the last two datagrams.
  const auto got = peer.Received();
  ASSERT_GE(got.size(), 3u);
  const Bytes& odd = got[got.size() - 2];
  const Bytes& even = got.back();
  // 6-byte head plus 13 frame bytes plus one pad byte makes 20, because an odd frame is padded to
  // even; the 12-byte frame needs no pad and gives 18.
  ASSERT_EQ(odd.size(), 20u);
  EXPECT_EQ(odd[2], 2);
  EXPECT_EQ(odd[3], 0);
  // The frame length is big-endian in bytes 4 and 5, unlike the sequence number.
  EXPECT_EQ((odd[4] << 8) | odd[5], 13);
  EXPECT_EQ(odd[19], 0);
  EXPECT_EQ(even.size(), 18u);
  // Each request takes the next sequence number, low byte first.
  EXPECT_EQ((even[0] | (even[1] << 8)), (odd[0] | (odd[1] << 8)) + 1);
}

TEST(ExchangeTest, SequenceNumberWrapsToZero) {
  RawPeer peer(Friendly());
  TSynPlcCom com;
  ASSERT_EQ(com.OpenChannel("E", LoopbackParams(peer.Port())), 0);
  // The next request is the one that makes the counter wrap.
  com.SequenceNumber = 65535;
  uint8_t reply[250];
  int32_t length = 0;
  ASSERT_TRUE(com.Transact(10, nullptr, 0, reply, length));
  const Bytes last = peer.Received().back();
  EXPECT_EQ(last[0], 0);
  EXPECT_EQ(last[1], 0);
  // The stored counter holds the number that was just sent.
  EXPECT_EQ(com.SequenceNumber, 0);
}

// Each case scripts one answer to a single service-2 request and checks whether the exchange
// accepts it and what length it reports.
TEST(ExchangeTest, RepliesThatAreNotOursOrLie) {
  struct Case {
    const char* what;
    std::function<std::vector<Bytes>(const Bytes&)> answer;
    bool ok;
    int32_t length;
  };
  const Bytes data = {0xAB, 0xCD};
  const Case cases[] = {
      {"short datagram first, then the reply",
       [&](const Bytes& r) {
         // The 3-byte datagram is too short for a head and is skipped; the real reply behind it is
         // still taken within the same wait.
         return std::vector<Bytes>{{1, 2, 3}, RawPeer::Datagram(r, RawPeer::LongReply(data))};
       },
       true, 2},
      {"length field larger than the datagram",
       [&](const Bytes& r) {
         Bytes d = RawPeer::Datagram(r, RawPeer::LongReply(data));
         // Byte 5 is the low byte of the frame length, so 200 claims more bytes than the datagram
         // carries.
         d[5] = 200;
         return std::vector<Bytes>{d};
       },
       false, 0},
      {"wrong datagram kind",
       [&](const Bytes& r) {
         Bytes d = RawPeer::Datagram(r, RawPeer::LongReply(data));
         // Byte 2 holds the datagram kind; requests and replies both use 2.
         d[2] = 3;
         return std::vector<Bytes>{d};
       },
       false, 0},
      {"frame length field cuts the frame",
       [&](const Bytes& r) {
         Bytes d = RawPeer::Datagram(r, RawPeer::LongReply(data));
         // A length of 4 stops the frame inside its head, so no complete frame can be read.
         d[5] = 4;
         return std::vector<Bytes>{d};
       },
       false, 0},
      {"data unit longer than the reply area",
       [&](const Bytes& r) {
         // 251 data bytes are one more than the 250-byte reply area holds.
         return std::vector<Bytes>{RawPeer::Datagram(r, RawPeer::LongReply(Bytes(251, 7)))};
       },
       false, 0},
      {"largest data unit that fits",
       [&](const Bytes& r) {
         return std::vector<Bytes>{RawPeer::Datagram(r, RawPeer::LongReply(Bytes(250, 7)))};
       },
       true, 250},
      {"refusal with code 3",
       [&](const Bytes& r) {
         return std::vector<Bytes>{RawPeer::Datagram(r, {0x10, 0x7D, 0x00, 0x03, 0x80, 0x16})};
       },
       false, 0},
  };
  for (const Case& c : cases) {
    RawPeer peer(Friendly(c.answer));
    TSynPlcCom com;
    // Cases expected to fail get a short wait so that each ends quickly; a wait that is too short
    // for the passing cases would turn them into failures.
    ASSERT_EQ(com.OpenChannel("E", LoopbackParams(peer.Port(), c.ok ? 2000 : 150, 0)), 0) << c.what;
    uint8_t reply[250];
    int32_t length = -1;
    EXPECT_EQ(com.Transact(2, data.data(), data.size(), reply, length), c.ok) << c.what;
    EXPECT_EQ(length, c.length) << c.what;
    if (!c.ok) {
      // A refusal with code 3 has an error of its own, and every other failure here reports
      // IpReplyFailed.
      const bool code3 = std::string(c.what) == "refusal with code 3";
      EXPECT_EQ(com.LastError, code3 ? err::RefusedCode3 : err::IpReplyFailed) << c.what;
    }
  }
}

// The peer answers only the link probe, so the exchange can pass only if the request to station
// 127 sends without waiting for a reply.
TEST(ExchangeTest, BroadcastStationDoesNotWait) {
  RawPeer peer([](const Bytes& r) -> std::vector<Bytes> {
    if (r[6] == 0x10 && r[9] == 0x69) return {RawPeer::Datagram(r, RawPeer::Ack())};
    return {};  // a broadcast is never answered
  });
  TSynPlcCom com;
  ASSERT_EQ(com.OpenChannel("E", LoopbackParams(peer.Port(), -1)), 0);
  com.PlcAddress = 127;
  uint8_t reply[250];
  int32_t length = -1;
  EXPECT_TRUE(com.Transact(9, reinterpret_cast<const uint8_t*>("\x00\x41"), 2, reply, length));
  // No reply was read, so the length is 0.
  EXPECT_EQ(length, 0);
}

// The open's probe is answered at once; only the request afterwards is delayed 400 ms, well beyond
// the 100 ms set at open.
TEST(ExchangeTest, NoLimitWaitsForALateReply) {
  RawPeer peer(Friendly([](const Bytes& r) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return std::vector<Bytes>{RawPeer::Datagram(r, RawPeer::Ack())};
  }));
  TSynPlcCom com;
  ASSERT_EQ(com.OpenChannel("E", LoopbackParams(peer.Port(), 100, 0)), 0);
  // -1 removes the limit, so the exchange waits for the late acknowledgement.
  com.TimeoutMs = -1;
  uint8_t reply[250];
  int32_t length = -1;
  EXPECT_TRUE(com.Transact(10, nullptr, 0, reply, length));
}

TEST(ExchangeTest, ClosedObjectAndOversizedRequestSendNothing) {
  RawPeer peer(Friendly());
  TSynPlcCom com;
  uint8_t reply[250];
  int32_t length = -1;
  // Before any open there is no channel, and the request fails without a socket.
  EXPECT_FALSE(com.Transact(10, nullptr, 0, reply, length));
  EXPECT_EQ(com.LastError, err::ChannelNotOpen);
  // A lower-case kind letter is accepted too.
  ASSERT_EQ(com.OpenChannel("e", LoopbackParams(peer.Port())), 0);
  const std::size_t before = peer.Received().size();
  const Bytes big(251, 0);
  // 251 data bytes exceed what a frame can carry, so the request is refused as a send failure
  // before anything reaches the peer.
  EXPECT_FALSE(com.Transact(3, big.data(), big.size(), reply, length));
  EXPECT_EQ(com.LastError, err::IpSendFailed);
  com.CloseChannel();
  // Closing puts the kind back to 'O', the value a failed open also leaves.
  EXPECT_EQ(com.ChannelKind, 'O');
  EXPECT_FALSE(com.Transact(10, nullptr, 0, reply, length));
  EXPECT_EQ(com.LastError, err::ChannelNotOpen);
  // The pause lets any stray datagram reach the peer, so that an unchanged count means nothing was
  // sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(peer.Received().size(), before);
}

TEST(ExchangeTest, OpenResults) {
  RawPeer peer(Friendly());
  TSynPlcCom com;
  ConnectParams p = LoopbackParams(peer.Port());
  p.station.reset();
  // 5 is the result for a missing station and 4 for a missing address.
  EXPECT_EQ(com.OpenChannel("E", p), 5);
  p = LoopbackParams(peer.Port());
  p.address.reset();
  EXPECT_EQ(com.OpenChannel("E", p), 4);
  // An unknown kind, or one this build lacks, closes what was open: nothing answers behind a failure.
  for (const char* kind : {"X", "R"}) {
    ASSERT_EQ(com.OpenChannel("E", LoopbackParams(peer.Port())), 0);
    // Each round first opens successfully, so the failing open is seen to close a working channel.
    EXPECT_EQ(com.OpenChannel(kind, LoopbackParams(peer.Port())), 1) << kind;
    EXPECT_EQ(com.Connected, 0) << kind;
    EXPECT_EQ(com.ChannelKind, 'O') << kind;
  }

  // Leading zeros are dropped before connecting.
  p = LoopbackParams(peer.Port());
  p.address = "127.000.000.001";
  ASSERT_EQ(com.OpenChannel("E", p), 0);
  EXPECT_EQ(com.Connected, 1);
  // A connected socket has been bound to a nonzero local port.
  EXPECT_NE(com.LocalPort, 0);
  const std::size_t before = peer.Received().size();
  // Reopening with the same peer keeps the connection and sends no probe.
  EXPECT_EQ(com.OpenChannel("E", p), 0);  // same peer: no traffic
  EXPECT_EQ(peer.Received().size(), before);
}

TEST(ExchangeTest, SilentControllerFailsTheOpenAfterThreeRounds) {
  RawPeer peer([](const Bytes&) { return std::vector<Bytes>{}; });
  TSynPlcCom com;
  // The third argument is the retry count, so each round sends two datagrams before giving up.
  EXPECT_EQ(com.OpenChannel("E", LoopbackParams(peer.Port(), 30, 1)), 1);
  EXPECT_EQ(com.Connected, 0);
  EXPECT_EQ(com.LastError, err::IpReplyFailed);
  EXPECT_EQ(peer.Received().size(), 6u);  // 3 x (1 + Retries)
}

TEST(ExchangeTest, ReopeningForOtherControllersReleasesSockets) {
  RawPeer first(Friendly());
  RawPeer second(Friendly());
  TSynPlcCom com;
  ASSERT_EQ(com.OpenChannel("E", LoopbackParams(first.Port())), 0);
  // The baseline is taken after one socket already exists, so a leak on any reopen shows up as a
  // higher count.
  const int baseline = OpenDescriptors();
  for (int i = 0; i < 20; ++i) {
    // i = 0 picks the second peer, so the very first reopen changes controller and each later one
    // changes it again.
    ASSERT_EQ(com.OpenChannel("E", LoopbackParams(i % 2 ? first.Port() : second.Port())), 0);
  }
  EXPECT_EQ(OpenDescriptors(), baseline);
}

// A controller whose configuration block has its checksum word at `checksumOffset` and the EEPROM
// switch at offset 8; it acknowledges stores and never answers a status read.
RawPeer::Responder SilentAfterStore(uint8_t checksumOffset) {
  return Friendly([checksumOffset](const Bytes& r) -> std::vector<Bytes> {
    // Long request frames carry the service number at byte 13: six bytes of datagram head, then 68
    // L L 68, destination, source and function code.
    const uint8_t service = r[13];
    if (service == 35) {
      // Bytes 0 and 1 are the big-endian length L, whose checksum word then starts at L; here the
      // high byte is 0, so L is `checksumOffset`.
      Bytes block(230, 0);
      block[1] = checksumOffset;
      block[4] = 0x11;
      block[5] = 1;
      block[6] = 1;
      // The record head at 4 gives type 0x11, one item of one byte, and its item at 8 holds the
      // switch value.
      block[8] = 0x7F;
      return {RawPeer::Datagram(r, RawPeer::LongReply(block))};
    }
    // Service 10 is the status read, which stays unanswered.
    if (service == 10) return {};
    return {RawPeer::Datagram(r, RawPeer::Ack())};
  });
}

int CountService(const RawPeer& peer, uint8_t service) {
  // Counts only long frames (0x68 at byte 6) with the given service number at byte 13.
  int n = 0;
  for (const Bytes& d : peer.Received())
    if (d.size() > 13 && d[6] == 0x68 && d[13] == service) ++n;
  return n;
}

TEST(ExchangeTest, EepromSwitchGivesUpWhenTheControllerFallsSilent) {
  RawPeer peer(SilentAfterStore(20));
  TSynZebLinkL2 com;
  ASSERT_EQ(com.OpenChannel("E", LoopbackParams(peer.Port(), 20, 0)), 0);
  com.IdentityBlock.seriesLetter = 'K';
  com.EepromSettleMs = 1;
  com.EepromStatusAttempts = 3;
  // Settling for 1 ms with three status attempts keeps the failure quick.
  EXPECT_FALSE(com.SetEepromEnabled(true));
  // One store (service 34) and then exactly three unanswered status reads before the switch is
  // given up.
  EXPECT_EQ(CountService(peer, 34), 1);
  EXPECT_EQ(CountService(peer, 10), 3);
}

TEST(ExchangeTest, EepromSwitchOutsideTheStoredPartIsNotTouched) {
  // Storing P + 2 bytes would leave the switch unchanged but the checksum adjusted.
  RawPeer peer(SilentAfterStore(6));
  TSynZebLinkL2 com;
  ASSERT_EQ(com.OpenChannel("E", LoopbackParams(peer.Port(), 20, 0)), 0);
  com.IdentityBlock.seriesLetter = 'K';
  // With the checksum at 6, the switch at 8 lies past the checksummed bytes, so the switch gives
  // up without any store.
  EXPECT_FALSE(com.SetEepromEnabled(true));
  EXPECT_EQ(CountService(peer, 34), 0);
}

}  // namespace
}  // namespace corvane
