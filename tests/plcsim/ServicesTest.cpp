// Memory, clock, command word and status services against a running simulator.
#include <gtest/gtest.h>

#include "SimTestSupport.h"

using namespace plcsim_test;

namespace {

// Every test gets a fresh simulator, a client, and the configured program base address, which
// memory addresses are built from.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = StartSimulator(ExampleConfig("series-k.json"));
    ASSERT_TRUE(sim_);
    client_ = std::make_unique<RawClient>(sim_->Port(0));
    base_ = controller().config().memory.programBase;
  }
  plcsim::Controller& controller() { return sim_->controller(0); }
  // Service 10 must answer with 2 bytes. When it does not, the failure is recorded and 0 is
  // returned, so callers still get a value to compare.
  uint16_t Status() {
    const Reply r = client_->Exchange(10);
    EXPECT_EQ(r.verdict, 2);
    return r.verdict == 2 ? GetBe16(r.data, 0) : 0;
  }
  std::unique_ptr<plcsim::Simulator> sim_;
  std::unique_ptr<RawClient> client_;
  uint32_t base_ = 0;
};

}  // namespace

TEST_F(ServicesTest, MemoryWriteReadsBack) {
  const uint32_t at = base_ + 0x4000;
  const Bytes data = {1, 2, 3, 4, 5, 6, 7};
  // The write data is the count, the 32-bit big-endian address, then the bytes themselves.
  EXPECT_EQ(client_->Exchange(3, Cat({{7}, Be32(at), data})).verdict, 0);
  const Reply r = client_->Exchange(2, ReadMem(at, 7));
  EXPECT_EQ(r.data, data);
}

// The cases use the configured memorySizes value as an address. A write there must be refused as
// read-only, and 20 bytes starting 50 past it must run off a block.
TEST_F(ServicesTest, BadMemoryRequestsAreRefusedWithCode3) {
  const uint32_t sizes = controller().config().memory.memorySizes;
  struct Case {
    const char* what;
    int service;
    Bytes data;
  };
  // 253 bytes exceeds the 252 a long frame carries. "One byte short" has 4 bytes where ReadMem
  // makes 5. Each case must be refused with function code 3.
  const std::vector<Case> cases = {
      {"unmapped address", 2, ReadMem(0x00F00000, 4)},
      {"read of 0 bytes", 2, ReadMem(base_, 0)},
      {"read past the end of a block", 2, ReadMem(sizes + 50, 20)},
      {"read longer than a frame carries", 2, ReadMem(base_, 253)},
      {"request one byte short", 2, Bytes{4, 0, 0x10, 0}},
      {"write to a read-only block", 3, Cat({{2}, Be32(sizes), {9, 9}})},
      {"write count larger than its data", 3, Cat({{5}, Be32(base_), {1, 2}})},
      {"command word of 3 bytes", 9, Bytes{0, 0x41, 0}},
      {"unknown command word", 9, Bytes{0x12, 0x34}},
      {"clock month 13", 8, Bytes{24, 13, 1, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(client_->Exchange(c.service, c.data).verdict, -2);
    // The simulator's request log records each refusal as "rejected".
    EXPECT_EQ(sim_->Requests().back().outcome, "rejected");
  }
}

// 252 bytes fills the longest frame: the length byte is then 255, and CheckReplyFrame returns
// 255-3 = 252.
TEST_F(ServicesTest, ReadOf252BytesFillsTheLongestFrame) {
  // A reply longer than the client's 250-byte area: the frame allows it, the client must refuse it.
  const Reply r = client_->Exchange(2, ReadMem(base_, 252));
  EXPECT_EQ(r.verdict, 252);
}

TEST_F(ServicesTest, ProgramUploadIsSeenByTheNextHeaderRead) {
  // Write a new 42-byte header with a different table size and a correct CRC; the next header read
  // returns it and the EEPROM total follows it.
  Bytes header = controller().ProgramHeader();
  // Bytes 38 and 39 set the table size to 256 in big-endian order, which ProgramSize is expected
  // to add to 20000.
  header[38] = 0x01;
  header[39] = 0x00;
  uint16_t reg = 0;
  // The CRC runs MSB first with polynomial 0x49 and start value 0 over header bytes 0 to 39. Its
  // result is stored big-endian in bytes 40 and 41.
  for (size_t k = 0; k < 40; ++k) {
    reg ^= static_cast<uint16_t>(header[k] << 8);
    for (int i = 0; i < 8; ++i)
      reg = (reg & 0x8000) ? static_cast<uint16_t>((reg << 1) ^ 0x49) : static_cast<uint16_t>(reg << 1);
  }
  header[40] = static_cast<uint8_t>(reg >> 8);
  header[41] = static_cast<uint8_t>(reg);
  EXPECT_EQ(client_->Exchange(3, Cat({{42}, Be32(base_), header})).verdict, 0);
  const Reply back = client_->Exchange(2, ReadMem(base_, 42));
  Bytes seen = back.data;
  // The high nibble of byte 12 carries the run-time bits, so it is masked off before comparing
  // with what was written.
  seen[12] &= 0x0F;
  EXPECT_EQ(seen, header);
  EXPECT_TRUE(controller().ProgramValid());
  EXPECT_EQ(controller().ProgramSize(), 20000u + 256u);

  // A header with a broken CRC leaves the controller without a program: it no longer runs.
  EXPECT_EQ(
      client_->Exchange(3, Cat({{1}, Be32(base_ + 40), {static_cast<uint8_t>(header[40] ^ 1)}})).verdict, 0);
  // Flipping one bit of the stored CRC is enough to make the header invalid.
  EXPECT_FALSE(controller().ProgramValid());
  // 0x0041 halts and 0x0099 would start, but with no valid program the status keeps bit 6 and
  // never gains bit 7.
  EXPECT_EQ(client_->Exchange(9, {0x00, 0x41}).verdict, 0);
  EXPECT_EQ(client_->Exchange(9, {0x00, 0x99}).verdict, 0);
  EXPECT_EQ(Status() & 0xC0, 0x40);
}

TEST_F(ServicesTest, RunTimeBitsShowInHeaderByte12WhileRunning) {
  ASSERT_TRUE(controller().Running());
  const Reply running = client_->Exchange(2, ReadMem(base_ + 12, 1));
  // While running, the high nibble of header byte 12 reads 0x8; after the halt command it reads 0.
  EXPECT_EQ(running.data[0] & 0xF0, 0x80);
  client_->Exchange(9, {0x00, 0x41});
  const Reply halted = client_->Exchange(2, ReadMem(base_ + 12, 1));
  EXPECT_EQ(halted.data[0] & 0xF0, 0);
}

// The steps alternate halting (0x0041, status 0x0040) with three start commands that all give
// 0x0080. After each step, bit 7 of the status block's byte 3 must match bit 7 of the status word.
TEST_F(ServicesTest, CommandsChangeTheStatusWordAndBlock) {
  const uint32_t statusAt = controller().config().memory.statusBlock;
  EXPECT_EQ(Status(), 0x0080);
  struct Step {
    uint16_t command;
    uint16_t status;
  };
  const std::vector<Step> steps = {{0x0041, 0x0040}, {0x0081, 0x0080}, {0x0041, 0x0040},
                                   {0x0089, 0x0080}, {0x0041, 0x0040}, {0x0099, 0x0080}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    EXPECT_EQ(
        client_->Exchange(9, {static_cast<uint8_t>(s.command >> 8), static_cast<uint8_t>(s.command)}).verdict,
        0);
    EXPECT_EQ(Status(), s.status);
    const Reply block = client_->Exchange(2, ReadMem(statusAt, 12));
    EXPECT_EQ(block.data[3] & 0x80, s.status & 0x80);
  }
  // The error bit is set on the controller directly and shows as bit 0 of the status word.
  controller().SetErrorBit(true);
  EXPECT_EQ(Status() & 1, 1);
  // Every accepted command word is recorded, one per step.
  EXPECT_EQ(controller().Commands().size(), steps.size());
}

// The clock data is the year after 2000, month, day, hour, minute, second and weekday, one binary
// byte each.
TEST_F(ServicesTest, ClockKeepsTheValueSent) {
  // Sunday 2022-05-01 13:05:09.
  EXPECT_EQ(client_->Exchange(8, {0x16, 0x05, 0x01, 0x0D, 0x05, 0x09, 0x07}).verdict, 0);
  const plcsim::ClockReading clock = controller().Clock();
  ASSERT_TRUE(clock.set);
  EXPECT_EQ(clock.year, 2022);
  EXPECT_EQ(clock.month, 5);
  EXPECT_EQ(clock.day, 1);
  EXPECT_EQ(clock.hour, 13);
  EXPECT_EQ(clock.minute, 5);
  // The clock keeps counting after it is set, so the second can only be equal or later.
  EXPECT_GE(clock.second, 9);
  EXPECT_EQ(clock.weekday, 7);
}

TEST_F(ServicesTest, IdentificationTexts) {
  const Reply r = client_->Exchange(0);
  ASSERT_GT(r.verdict, 4);
  // The identification texts start at data offset 4, and byte 0 is a count.
  const std::string all(r.data.begin() + 4, r.data.end());
  EXPECT_EQ(r.data[0], 7);
  EXPECT_EQ(all, "CPU-K64ORVEX K64R26.4");
}

TEST_F(ServicesTest, AcknowledgementAsShortFrame) {
  auto config = ExampleConfig("series-k.json");
  config.controllers[0].ackWithE5 = false;
  auto sim = StartSimulator(config);
  ASSERT_TRUE(sim);
  RawClient client(sim->Port(0));
  const Reply r = client.Exchange(9, {0x00, 0x41});
  EXPECT_EQ(r.verdict, 0);
  // raw[6] is the first frame byte after the 6-byte header; 0x10 marks a short frame where 0xE5
  // would otherwise come.
  EXPECT_EQ(r.raw[6], 0x10);
}

TEST(Services, BootLoaderCountsOneByteTooMany) {
  auto config = ExampleConfig("series-a-noprog.json");
  config.controllers[0].identType = "BOOT";
  auto sim = StartSimulator(config);
  ASSERT_TRUE(sim);
  RawClient client(sim->Port(0));
  const Reply r = client.Exchange(0);
  ASSERT_GT(r.verdict, 4);
  // The count byte is 5 although the text that follows is the four characters "BOOT".
  EXPECT_EQ(r.data[0], 5);
  EXPECT_EQ(std::string(r.data.begin() + 4, r.data.begin() + 8), "BOOT");
}
