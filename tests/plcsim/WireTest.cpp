// Datagram and frame handling of the simulator: what it accepts, what it ignores, what replies look like.
#include <gtest/gtest.h>

#include <thread>

#include "Crc16.h"
#include "FrameCodec.h"
#include "SimTestSupport.h"

using namespace plcsim_test;

namespace {

// TestCrc is a bitwise CRC-16 computed most significant bit first, with a zero start register and
// no final XOR, written here independently so the test can check plcsim::Crc16 against it.
uint16_t TestCrc(const Bytes& b) {
  uint16_t reg = 0;
  for (uint8_t byte : b) {
    // The byte goes into the top half of the register so the eight shifts below take its bits most
    // significant first.
    reg ^= static_cast<uint16_t>(byte << 8);
    for (int i = 0; i < 8; ++i)
      reg = (reg & 0x8000) ? static_cast<uint16_t>((reg << 1) ^ 0x49) : static_cast<uint16_t>(reg << 1);
  }
  return reg;
}

// EXPECT_TRUE only records a failure and carries on, so a controller that failed to build comes
// back null, with the error text in the test log.
std::unique_ptr<plcsim::Controller> KController() {
  plcsim::ControllerConfig c;
  c.name = "unit";
  c.program = plcsim::ProgramSource{plcsim::ProgramDescription{}, {}, {}};
  std::string error;
  auto controller = plcsim::Controller::Create(c, error);
  EXPECT_TRUE(controller) << error;
  return controller;
}

}  // namespace

// "123456789" must give 0x2C5F; with the CRC appended high byte first, running the CRC over the
// whole block leaves 0, as a zero-start, no-final-XOR CRC does.
TEST(Crc16, CheckValueAndSelfCheck) {
  const std::string text = "123456789";
  EXPECT_EQ(plcsim::Crc16(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0x2C5F);
  Bytes block(text.begin(), text.end());
  block.push_back(0x2C);
  block.push_back(0x5F);
  EXPECT_EQ(plcsim::Crc16(block.data(), block.size()), 0);
  // The local reference must reach the same check value, so both implementations agree.
  EXPECT_EQ(TestCrc(Bytes(text.begin(), text.end())), 0x2C5F);
}

TEST(Wire, RequestFramesDecode) {
  plcsim::DecodedRequest r;
  // Service 1 to controller 0 from PC 125, and the two short requests.
  EXPECT_EQ(plcsim::DecodeRequest(
                BuildDatagram(7, Bytes{0x68, 4, 4, 0x68, 0, 0x7D, 0x6C, 1, 0xEA, 0x16}).data(), 16, r),
            "");
  // The length 16 passed above is the six-byte datagram header plus the ten-byte frame; the whole
  // sequence number 7 comes back in r.sequence.
  EXPECT_EQ(r.service, 1);
  EXPECT_EQ(r.sequence, 7);
  // Sequence 0x1234 is split as sequenceLow 0x34 and sequenceHigh 0x12.
  const Bytes probe = BuildDatagram(0x1234, Bytes{0x10, 0, 0x7D, 0x69, 0xE6, 0x16});
  EXPECT_EQ(plcsim::DecodeRequest(probe.data(), probe.size(), r), "");
  EXPECT_EQ(r.service, 255);
  EXPECT_EQ(r.sequenceLow, 0x34);
  EXPECT_EQ(r.sequenceHigh, 0x12);
  const Bytes ident = BuildDatagram(2, Bytes{0x10, 0, 0x7D, 0x6E, 0xEB, 0x16});
  EXPECT_EQ(plcsim::DecodeRequest(ident.data(), ident.size(), r), "");
  EXPECT_EQ(r.service, 0);
}

TEST(Wire, MalformedDatagramsAreIgnored) {
  // The unchanged datagram: sequence 9, frame for service 2 reading 4 bytes at 0x100000; each case
  // below changes one thing in a copy of it.
  const Bytes good = BuildDatagram(9, BuildFrame(2, ReadMem(0x100000, 4)));
  struct Case {
    const char* what;
    Bytes datagram;
  };
  std::vector<Case> cases;
  // Three bytes cannot even hold the six-byte datagram header.
  cases.push_back({"too short", Bytes{1, 0, 2}});
  Bytes kind = good;
  kind[2] = 1;
  cases.push_back({"kind", kind});
  Bytes length = good;
  // Offset 5 is the low byte of the big-endian frame length, so 200 claims more bytes than the
  // datagram carries.
  length[5] = 200;
  cases.push_back({"length beyond datagram", length});
  Bytes start = good;
  start[6] = 0x69;
  cases.push_back({"start byte", start});
  Bytes checksum = good;
  // Offset 19 is six header bytes, four leading frame bytes and nine more; flipping its lowest bit
  // breaks the checksum.
  checksum[6 + 4 + 9] ^= 1;
  cases.push_back({"checksum", checksum});
  Bytes end = good;
  // Offset 20 is the byte after the checksum, the end byte.
  end[6 + 4 + 10] = 0x17;
  cases.push_back({"end byte", end});
  Bytes le = good;
  // Offsets 7 and 8 are the frame's two length bytes; only the second is changed, so they
  // disagree.
  le[8] = 10;
  cases.push_back({"length bytes differ", le});
  // Service 2 with the write-kind function code.
  Bytes fc = BuildDatagram(9, BuildFrame(3, ReadMem(0x100000, 4)));
  // Offset 13 gets function code 2 in a service 3 frame; the checksum byte is lowered by one
  // alongside so the checksum test does not reject the frame first.
  fc[6 + 7] = 2;
  fc[6 + 4 + 9] = static_cast<uint8_t>(fc[6 + 4 + 9] - 1);
  cases.push_back({"function code mismatch", fc});
  cases.push_back(
      {"short frame, unknown function", BuildDatagram(1, Bytes{0x10, 0, 0x7D, 0x6A, 0xE7, 0x16})});
  cases.push_back({"lone acknowledgement", BuildDatagram(1, Bytes{0xE5})});

  // One controller takes every bad datagram in turn, and the good one sent last must still get a
  // reply, so the rejections are due to the changes and leave no state that blocks later requests.
  auto controller = KController();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const plcsim::Response r = controller->Handle(c.datagram.data(), c.datagram.size(), "127.0.0.1:1");
    EXPECT_TRUE(r.datagram.empty());
    EXPECT_EQ(r.record.outcome, "ignored");
    EXPECT_FALSE(r.record.note.empty());
  }
  const plcsim::Response ok = controller->Handle(good.data(), good.size(), "127.0.0.1:1");
  EXPECT_EQ(ok.record.outcome, "reply");
}

TEST(Wire, ReplyShapes) {
  auto controller = KController();
  struct Case {
    const char* what;
    int service;
    Bytes data;
    Bytes frame;  // expected reply frame
  };
  const std::vector<Case> cases = {
      {"probe: short positive frame", 255, {}, {0x10, 0x7D, 0x00, 0x00, 0x7D, 0x16}},
      {"command: acknowledgement byte", 9, {0x00, 0x41}, {0xE5}},
      {"status word: long frame", 10, {}, {0x68, 5, 5, 0x68, 0x7D, 0x00, 0x08, 0x00, 0x40, 0xC5, 0x16}},
      {"unknown service: refusal code 3", 47, {}, {0x10, 0x7D, 0x00, 0x03, 0x80, 0x16}},
  };
  // Sequence 0x0102 must come back low byte first: 0x02 at offset 0, 0x01 at offset 1.
  uint16_t seq = 0x0102;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes d = BuildDatagram(seq, BuildFrame(c.service, c.data));
    const plcsim::Response r = controller->Handle(d.data(), d.size(), "127.0.0.1:1");
    // At least the six header bytes plus one frame byte, the size of the single acknowledgement
    // byte.
    ASSERT_GE(r.datagram.size(), 7u);
    EXPECT_EQ(r.datagram[0], 0x02);
    EXPECT_EQ(r.datagram[1], 0x01);
    EXPECT_EQ(r.datagram[2], 2);
    EXPECT_EQ(r.datagram[3], 0);
    // Bytes 4 and 5 carry the frame length big-endian; the frame follows from offset 6.
    EXPECT_EQ(GetBe16(r.datagram, 4), c.frame.size());
    // Replies are padded to an even length, so a one-byte acknowledgement gives an eight-byte
    // datagram.
    EXPECT_EQ(r.datagram.size() % 2, 0u);
    EXPECT_EQ(
        Bytes(r.datagram.begin() + 6, r.datagram.begin() + 6 + static_cast<std::ptrdiff_t>(c.frame.size())),
        c.frame);
  }
}

TEST(Wire, BroadcastStationIsNeverAnswered) {
  auto controller = KController();
  // Station 127 is the broadcast address: the command is carried out, but the outcome is
  // "no-reply" rather than "reply".
  const Bytes halt = BuildDatagram(3, BuildFrame(9, {0x00, 0x41}, 127));
  // Checks the built frame before it is sent, so a wrong frame cannot pass the test by being
  // ignored.
  EXPECT_EQ(halt[6 + 6], 0x64);
  const plcsim::Response r = controller->Handle(halt.data(), halt.size(), "127.0.0.1:1");
  EXPECT_TRUE(r.datagram.empty());
  EXPECT_EQ(r.record.outcome, "no-reply");
  EXPECT_FALSE(controller->Running());  // the command itself was carried out
  const Bytes probe = BuildDatagram(4, BuildFrame(255, {}, 127));
  EXPECT_TRUE(controller->Handle(probe.data(), probe.size(), "127.0.0.1:1").datagram.empty());
  // Station 9 is neither this controller nor broadcast, so the request counts as "ignored", not as
  // a carried-out "no-reply".
  const Bytes other = BuildDatagram(5, BuildFrame(255, {}, 9));
  const plcsim::Response o = controller->Handle(other.data(), other.size(), "127.0.0.1:1");
  EXPECT_TRUE(o.datagram.empty());
  EXPECT_EQ(o.record.outcome, "ignored");
}

TEST(Wire, UdpRoundTripKeepsSequenceBytes) {
  auto sim = StartSimulator(ExampleConfig("series-k.json"));
  ASSERT_TRUE(sim);
  RawClient client(sim->Port(0));
  // The sequence starts at 0xFFFE; requests[1] having sequence 0 shows the second exchange is the
  // one past 0xFFFF.
  client.SetSequence(0xFFFE);
  for (int i = 0; i < 3; ++i) {  // across the wrap of the 16-bit sequence number
    const Reply r = client.Exchange(255);
    ASSERT_TRUE(r.received);
    EXPECT_EQ(r.sequence, client.LastSequence());
    EXPECT_EQ(r.verdict, 0);
  }
  const auto requests = sim->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].service, 255);
  // The logged peer is the client's own address as the simulator saw it.
  EXPECT_EQ(requests[0].peer, client.Peer());
  EXPECT_EQ(requests[1].sequence, 0);
}

// Several connections to one controller at once, as a FAST transfer makes them: each gets the
// answers to its own requests, in its own order, and the log and the counts hold every request.
TEST(Wire, ConnectionsAreServedSideBySide) {
  auto sim = StartSimulator(ExampleConfig("series-k.json"));
  ASSERT_TRUE(sim);
  // A delay of 2 ms per request makes the five connections' requests overlap.
  sim->controller(0).UpdateFaults([](plcsim::Faults& f) { f.delayMs = 2; });
  constexpr int kConnections = 5;
  constexpr int kRequests = 40;
  std::vector<std::string> peers(kConnections);
  std::vector<int> answered(kConnections, 0);
  std::vector<std::thread> threads;
  for (int c = 0; c < kConnections; ++c) {
    // Each thread writes only its own slot of peers and answered, so the vectors need no lock.
    threads.emplace_back([&, c] {
      RawClient client(sim->Port(0));
      peers[static_cast<size_t>(c)] = client.Peer();
      for (int i = 0; i < kRequests; ++i) {
        // Even-numbered requests are probes (255), odd ones status words (10): 20 of each per
        // connection.
        const Reply r = client.Exchange(i % 2 == 0 ? 255 : 10);
        if (r.received && r.sequence == client.LastSequence() && r.verdict >= 0)
          ++answered[static_cast<size_t>(c)];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(answered, std::vector<int>(kConnections, kRequests));

  const auto requests = sim->Requests();
  // 5 connections times 40 requests: 200 entries in the log.
  ASSERT_EQ(requests.size(), size_t{kConnections * kRequests});
  for (const std::string& peer : peers) {
    // Sequences of each connection start at 1 and go up by one, so one lost or reordered request
    // breaks the chain for that peer.
    int last = 0;
    for (const auto& r : requests) {
      if (r.peer != peer) continue;
      EXPECT_EQ(r.sequence, last + 1) << peer;
      last = r.sequence;
    }
  }
  const auto counts = sim->RequestCounts();
  // Half of the 200 requests each: 100 for 255 and 100 for 10.
  EXPECT_EQ(counts.at(255), uint64_t{kConnections * kRequests / 2});
  EXPECT_EQ(counts.at(10), uint64_t{kConnections * kRequests / 2});
  // Clearing the log also empties the per-service counts.
  sim->ClearRequests();
  EXPECT_TRUE(sim->RequestCounts().empty());
}
