// Configuration block at 0x700100: its checks, the EEPROM switch change as the client makes it, and
// EEPROM programming with its progress.
#include <gtest/gtest.h>

#include "SimTestSupport.h"

using namespace plcsim_test;

namespace {

constexpr uint32_t kBlock = 0x700100;
constexpr uint32_t kStore = 0x700000;

// The byte sum is truncated to 16 bits. For example, {0xFF, 0xFF, 0x03} gives 0x0201.
uint16_t Sum16(const Bytes& b, size_t n) {
  unsigned s = 0;
  for (size_t i = 0; i < n; ++i) s += b[i];
  return static_cast<uint16_t>(s);
}

// Offset of the first record of `type` within `limit` bytes, -1 when the walk ends first.
int FindRecord(const Bytes& b, size_t limit, uint8_t type) {
  // Records begin after the 4-byte header. Each has a type byte, a count, an entry size and one
  // more byte, then count * size bytes of data. For example, count 1 and size 20 put the next
  // record 24 bytes on.
  size_t at = 4;
  while (at + 4 <= limit) {
    if (b[at] == type) return static_cast<int>(at);
    if (b[at] == 0xFF) return -1;
    at += 4 + size_t{b[at + 1]} * b[at + 2];
  }
  return -1;
}

class ConfigBlockTest : public ::testing::Test {
 protected:
  // The EEPROM settings must be changed before the simulator starts, since the controller is built
  // from the config.
  void Start(bool eepromEnabled, int programmingMs) {
    auto config = ExampleConfig("series-k.json");
    config.controllers[0].eepromEnabled = eepromEnabled;
    config.controllers[0].eepromProgrammingMs = programmingMs;
    sim_ = StartSimulator(config);
    ASSERT_TRUE(sim_);
    client_ = std::make_unique<RawClient>(sim_->Port(0));
  }
  Bytes ReadConfig(uint32_t address, uint8_t count) {
    // A successful read's verdict equals the number of bytes asked for.
    const Reply r = client_->Exchange(35, ReadMem(address, count));
    EXPECT_EQ(r.verdict, count);
    return r.data;
  }
  uint16_t Status() { return GetBe16(client_->Exchange(10).data, 0); }
  Bytes StatusBlock() {
    return client_->Exchange(2, ReadMem(sim_->controller(0).config().memory.statusBlock, 12)).data;
  }
  // The client's way of switching the EEPROM: read 230 bytes, flip the switch, adjust the checksum,
  // store the first P + 2 bytes at 0x700000.
  int SwitchEeprom(bool on) {
    // The first two bytes give p, the offset of the two checksum bytes.
    Bytes b = ReadConfig(kBlock, 230);
    const size_t p = GetBe16(b, 0);
    const int at = FindRecord(b, 230, 0x11);
    EXPECT_GE(at, 0);
    const uint8_t old = b[at + 4];
    b[at + 4] = on ? 0x89 : 0x7F;
    // The checksum is adjusted instead of recomputed: the new byte is added and the old one taken
    // away, modulo 2^16. For example, 0x1234 with 0x7F changed to 0x89 becomes 0x123E.
    const uint16_t sum = static_cast<uint16_t>(GetBe16(b, p) + b[at + 4] - old);
    b[p] = static_cast<uint8_t>(sum >> 8);
    b[p + 1] = static_cast<uint8_t>(sum);
    // The write carries a length byte, the 32-bit store address, and then the p + 2 bytes: the
    // records plus the checksum.
    return client_
        ->Exchange(34,
                   Cat({{static_cast<uint8_t>(p + 2)}, Be32(kStore), Bytes(b.begin(), b.begin() + p + 2)}))
        .verdict;
  }
  std::unique_ptr<plcsim::Simulator> sim_;
  std::unique_ptr<RawClient> client_;
};

}  // namespace

TEST_F(ConfigBlockTest, BlockPassesTheNetworkCheck) {
  Start(false, 0);
  const Bytes b = ReadConfig(kBlock, 240);
  const size_t l = GetBe16(b, 0);
  // The checksum at l must lie inside the 240 bytes read.
  ASSERT_LE(l + 2, 240u);
  EXPECT_EQ(b[2], 2);
  EXPECT_TRUE(b[3] == 1 || b[3] == 2);
  EXPECT_EQ(GetBe16(b, l), Sum16(b, l));
  EXPECT_EQ(FindRecord(b, 240, 0xFF) + 2,
            static_cast<int>(l));  // the end record's bytes 2 and 3 are the checksum
  const int net = FindRecord(b, 240, 0x02);
  ASSERT_GE(net, 0);
  // The network record holds one 20-byte entry: the address first, then the mask.
  EXPECT_EQ(b[net + 1], 1);
  EXPECT_EQ(b[net + 2], 20);
  EXPECT_EQ(Bytes(b.begin() + net + 4, b.begin() + net + 8), (Bytes{127, 0, 0, 1}));
  EXPECT_EQ(Bytes(b.begin() + net + 8, b.begin() + net + 12), (Bytes{255, 0, 0, 0}));
  EXPECT_GE(FindRecord(b, 230, 0x11), 0);
  EXPECT_EQ(ReadConfig(kStore, 16), Bytes(b.begin(), b.begin() + 16));  // the store window shows the block
}

TEST(ConfigBlock, FourInterfacesAndVersion1) {
  auto config = ExampleConfig("series-k.json");
  auto& c = config.controllers[0];
  c.configVersion = 1;
  for (int i = 0; i < 5; ++i)
    c.interfaces.push_back({"10.0.0." + std::to_string(i + 1), "255.255.255.0", "10.0.0.254"});
  auto sim = StartSimulator(config);
  ASSERT_TRUE(sim);
  RawClient client(sim->Port(0));
  const Bytes b = client.Exchange(35, ReadMem(kBlock, 240)).data;
  EXPECT_EQ(b[3], 1);
  const int net = FindRecord(b, 240, 0x02);
  ASSERT_GE(net, 0);
  EXPECT_EQ(b[net + 1], 6);  // 127.0.0.1 from the example plus five more
  // net + 4 is where the data starts, + 20 skips the first entry, and + 3 is the last address byte
  // of 10.0.0.1.
  EXPECT_EQ(b[net + 4 + 20 + 3], 1);
  EXPECT_EQ(GetBe16(b, GetBe16(b, 0)), Sum16(b, GetBe16(b, 0)));
}

TEST_F(ConfigBlockTest, EepromSwitchFollowsTheStoredBlock) {
  Start(false, 0);
  EXPECT_EQ(Status() & 0x8000, 0);
  EXPECT_EQ(SwitchEeprom(true), 0);
  EXPECT_EQ(Status() & 0x8000, 0x8000);
  EXPECT_TRUE(sim_->controller(0).EepromEnabled());
  EXPECT_EQ(SwitchEeprom(false), 0);
  EXPECT_EQ(Status() & 0x8000, 0);
}

TEST_F(ConfigBlockTest, UnsoundStoresAreRefused) {
  Start(false, 0);
  const Bytes before = sim_->controller(0).ConfigBlock();
  const size_t p = GetBe16(before, 0);
  // Only the stored part is taken: the records and the checksum, p + 2 bytes.
  const Bytes b(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(p + 2));
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
  };
  // Each case corrupts one byte: the checksum's low byte, the format, the version, or the first
  // record's count, which sends the walk off its end. Every store must fail with -2 and leave the
  // block unchanged.
  for (const Case& c : {Case{"checksum", p + 1, static_cast<uint8_t>(b[p + 1] ^ 1)}, Case{"format", 2, 1},
                        Case{"version", 3, 3}, Case{"record walk", 5, 0xFF}}) {
    SCOPED_TRACE(c.what);
    Bytes bad = b;
    bad[c.offset] = c.value;
    EXPECT_EQ(client_->Exchange(34, Cat({{static_cast<uint8_t>(bad.size())}, Be32(kStore), bad})).verdict,
              -2);
    EXPECT_EQ(sim_->controller(0).ConfigBlock(), before);
  }
  // A read outside the known areas, a zero-length read, and a write at 0x800000 are refused as
  // well.
  EXPECT_EQ(client_->Exchange(35, ReadMem(0x123456, 4)).verdict, -2);
  EXPECT_EQ(client_->Exchange(35, ReadMem(kBlock, 0)).verdict, -2);
  EXPECT_EQ(client_->Exchange(34, Cat({{2}, Be32(0x800000), {1, 2}})).verdict, -2);
}

TEST_F(ConfigBlockTest, EepromProgrammingProgress) {
  // The programming time is long enough not to finish during the test, so
  // CompleteEepromProgramming ends it explicitly.
  Start(true, 600000);
  plcsim::Controller& c = sim_->controller(0);
  // While running the command is taken but nothing starts.
  EXPECT_EQ(client_->Exchange(9, {0x01, 0x40}).verdict, 0);
  EXPECT_EQ(Status() & 0x0100, 0);

  EXPECT_EQ(client_->Exchange(9, {0x00, 0x41}).verdict, 0);
  EXPECT_EQ(client_->Exchange(9, {0x01, 0x40}).verdict, 0);
  EXPECT_EQ(Status(), 0x8140);  // enabled, programming started, halted
  Bytes block = StatusBlock();
  EXPECT_EQ(block[2] & 1, 1);  // busy
  // units rounds up to whole 256-byte units; for example, 1000 bytes give 4.
  const uint32_t units = (c.ProgramSize() + 255) / 256;
  EXPECT_LT(GetBe16(block, 4), units);
  // A restart while programming is not carried out.
  EXPECT_EQ(client_->Exchange(9, {0x00, 0x99}).verdict, 0);
  EXPECT_FALSE(c.Running());

  c.CompleteEepromProgramming();
  block = StatusBlock();
  EXPECT_EQ(block[2] & 1, 0);
  EXPECT_EQ(GetBe16(block, 4), units);
  EXPECT_GE(GetBe16(block, 4) * 256u, c.ProgramSize());
  EXPECT_EQ(c.EepromProgrammings(), 1);
  EXPECT_EQ(Status() & 0x0100, 0x0100);  // stays set until the next run command
  EXPECT_EQ(client_->Exchange(9, {0x00, 0x81}).verdict, 0);
  EXPECT_EQ(Status(), 0x8080);
}

TEST_F(ConfigBlockTest, EepromProgrammingNeedsTheSwitch) {
  Start(false, 0);
  client_->Exchange(9, {0x00, 0x41});
  client_->Exchange(9, {0x01, 0x40});
  EXPECT_EQ(Status() & 0x0100, 0);
  ASSERT_EQ(SwitchEeprom(true), 0);
  client_->Exchange(9, {0x01, 0x40});
  EXPECT_EQ(Status() & 0x8100, 0x8100);
  EXPECT_EQ(sim_->controller(0).EepromProgrammings(), 1);  // a programming time of 0 finishes at once
}
