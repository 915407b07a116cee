// Garbage in never crashes the simulator and never produces a malformed reply.
#include <gtest/gtest.h>

#include <random>

#include "SimTestSupport.h"

using namespace plcsim_test;

namespace {

// A reply is either nothing or a datagram carrying one well-formed frame for the sender.
void ExpectWellFormed(const Bytes& d) {
  if (d.empty()) return;
  ASSERT_GE(d.size(), 7u);
  EXPECT_EQ(d[2], 2);
  EXPECT_EQ(d.size() % 2, 0u);
  const size_t length = GetBe16(d, 4);
  ASSERT_LE(6 + length, d.size());
  Bytes data;
  EXPECT_NE(CheckReplyFrame(Bytes(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(6 + length)), 0 + 6, 125,
                            0, data),
            -1);
}

}  // namespace

TEST(Robustness, RandomDatagrams) {
  TempDir card;
  auto config = ExampleConfig("series-k.json");
  config.controllers[0].cardFolder = card.path().string();
  std::string error;
  auto controller = plcsim::Controller::Create(config.controllers[0], error);
  ASSERT_TRUE(controller) << error;
  std::mt19937 random(12345);
  auto byte = [&] { return static_cast<uint8_t>(random()); };
  const std::vector<int> services = {0, 1, 2, 3, 8, 9, 10, 11, 12, 34, 35, 40, 44, 255, 47, 200};
  for (int round = 0; round < 20000; ++round) {
    Bytes datagram;
    switch (round % 3) {
      case 0: {  // pure noise
        datagram.resize(random() % 300);
        for (auto& b : datagram) b = byte();
        break;
      }
      case 1: {  // well-framed request with random data for a real service
        Bytes data(random() % 240);
        for (auto& b : data) b = byte();
        if (!data.empty() && round % 2)
          data[0] = static_cast<uint8_t>(1 + random() % 6);  // file sub-commands
        datagram = BuildDatagram(static_cast<uint16_t>(round),
                                 BuildFrame(services[random() % services.size()], data));
        break;
      }
      default: {  // a good request with one byte flipped
        datagram = BuildDatagram(static_cast<uint16_t>(round), BuildFrame(2, ReadMem(0x00100000, 16)));
        datagram[random() % datagram.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        break;
      }
    }
    const plcsim::Response r = controller->Handle(datagram.data(), datagram.size(), "127.0.0.1:9");
    ExpectWellFormed(r.datagram);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_LE(controller->OpenFileHandles(), 32u);
}

TEST(Robustness, OversizedDatagramOverUdpIsIgnored) {
  auto sim = StartSimulator(ExampleConfig("series-k.json"));
  ASSERT_TRUE(sim);
  RawClient client(sim->Port(0));
  client.SendRaw(Bytes(4000, 0x68));
  client.SendRaw({});
  const uint16_t seq = client.Send(255);
  const Reply r = client.Read();
  EXPECT_EQ(r.sequence, seq);  // the first reply is the probe's: the garbage got none
}
