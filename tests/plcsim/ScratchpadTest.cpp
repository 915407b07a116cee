// Scratchpad services: register area, databox across 64 KiB boundaries, the small areas, bad requests.
#include <gtest/gtest.h>

#include "SimTestSupport.h"

using namespace plcsim_test;

namespace {

// The request is the area byte, the address in little-endian order, then the count, which can be
// at most 255.
Bytes ReadPad(uint8_t area, uint16_t address, uint8_t count) {
  return {area, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), count};
}
// The count byte is the data length cut to 8 bits, followed by the data itself.
Bytes WritePad(uint8_t area, uint16_t address, const Bytes& data) {
  return Cat({{area, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
               static_cast<uint8_t>(data.size())},
              data});
}

class ScratchpadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own simulator and a client connected to its first controller's port.
    sim_ = StartSimulator(ExampleConfig("series-k.json"));  // R 64 KiB, databox 128 KiB
    ASSERT_TRUE(sim_);
    client_ = std::make_unique<RawClient>(sim_->Port(0));
  }
  std::unique_ptr<plcsim::Simulator> sim_;
  std::unique_ptr<RawClient> client_;
};

}  // namespace

TEST_F(ScratchpadTest, RegistersWriteAndReadBack) {
  const Bytes data = {0xAA, 0xBB, 0xCC};
  // Verdict 0 is an acknowledgement with no data.
  EXPECT_EQ(client_->Exchange(12, WritePad(3, 220, data)).verdict, 0);
  EXPECT_EQ(client_->Exchange(11, ReadPad(3, 220, 3)).data, data);
  Bytes direct;
  // PeekArea reads the area directly, which shows the write over the network landed at offset 220
  // of area 3.
  ASSERT_TRUE(sim_->controller(0).PeekArea(3, 220, 3, direct));
  EXPECT_EQ(direct, data);
  EXPECT_EQ(sim_->controller(0).AreaSize(3), 65536u);
  // The last bytes of a 64 KiB register area are reachable.
  EXPECT_EQ(client_->Exchange(11, ReadPad(3, 65535 - 9, 10)).verdict, 10);
}

// The databox is addressed flat by PokeArea and PeekArea (area 128), but over the wire the 16-bit
// address is extended by the area byte: 0x80 for the first 64 KiB and 0x81 for the next.
TEST_F(ScratchpadTest, DataboxHighAddressBitsTravelInTheAreaByte) {
  // A databox transfer crossing 65536: 36 bytes from 65500, then area byte 0x81 from 0.
  Bytes pattern(100);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i + 1);
  // Bytes 1 to 100 go to flat offsets 65500 to 65599, 36 below the boundary and 64 above it.
  ASSERT_TRUE(sim_->controller(0).PokeArea(128, 65500, pattern));
  const Reply low = client_->Exchange(11, ReadPad(0x80, 65500, 36));
  const Reply high = client_->Exchange(11, ReadPad(0x81, 0, 64));
  ASSERT_EQ(low.verdict, 36);
  ASSERT_EQ(high.verdict, 64);
  EXPECT_EQ(Cat({low.data, high.data}), pattern);
  // Area 0x81 at address 65535 is flat offset 65536+65535 = 131071, the last databox byte.
  EXPECT_EQ(client_->Exchange(12, WritePad(0x81, 65535, {7})).verdict, 0);
  Bytes last;
  ASSERT_TRUE(sim_->controller(0).PeekArea(128, 131071, 1, last));
  EXPECT_EQ(last, Bytes{7});
}

TEST_F(ScratchpadTest, BadRequestsAreRefusedWithCode3) {
  struct Case {
    const char* what;
    int service;
    Bytes data;
  };
  // Each case breaks one rule. 65530+10 passes 65536; 0x82 would start at 131072, past 128 KiB;
  // area 5 does not exist; a count of 0 is refused; the read header is one byte short; the write
  // count 5 comes with 2 data bytes; and 250+10 overruns area 0.
  const std::vector<Case> cases = {
      {"crosses a 64 KiB boundary", 11, ReadPad(0x80, 65530, 10)},
      {"beyond the databox", 11, ReadPad(0x82, 0, 1)},
      {"unknown area", 11, ReadPad(5, 0, 1)},
      {"count 0", 11, ReadPad(3, 0, 0)},
      {"request of 3 bytes", 11, Bytes{3, 0, 0}},
      {"write count differs from its data", 12, Bytes{3, 0, 0, 5, 1, 2}},
      {"small area overrun", 12, WritePad(0, 250, Bytes(10, 1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(client_->Exchange(c.service, c.data).verdict, -2);
  }
}

// Each small area stores its own number at address 0, so a read of the wrong area would not match.
TEST_F(ScratchpadTest, SmallAreas) {
  for (uint8_t area : {0, 1, 2}) {
    SCOPED_TRACE(int{area});
    EXPECT_EQ(client_->Exchange(12, WritePad(area, 0, {area})).verdict, 0);
    EXPECT_EQ(client_->Exchange(11, ReadPad(area, 0, 1)).data, Bytes{area});
  }
}

// The 8-byte file is written with no terminator, and the register area must start with exactly
// those bytes.
TEST(Scratchpad, ImagesPreloadTheAreas) {
  TempDir dir;
  const std::string image = (dir.path() / "r.bin").string();
  {
    std::FILE* f = std::fopen(image.c_str(), "wb");
    std::fputs("REMANENT", f);
    std::fclose(f);
  }
  auto config = ExampleConfig("series-k.json");
  config.controllers[0].registerImage = image;
  auto sim = StartSimulator(config);
  ASSERT_TRUE(sim);
  RawClient client(sim->Port(0));
  const Reply r = client.Exchange(11, ReadPad(3, 0, 8));
  EXPECT_EQ(std::string(r.data.begin(), r.data.end()), "REMANENT");
}
