// Each shipped example answers as a client expects: identity block with a good CRC, a program header
// that checks (or none), program information, memory sizes scaled per series.
#include <gtest/gtest.h>

#include <cstring>

#include "SimTestSupport.h"

using namespace plcsim_test;

namespace {

// Bitwise 16-bit CRC, high bit first, starting from zero; run over a block that ends with its own
// CRC it gives 0 when the block is intact, which is how the identity block and the program header
// are checked below.
uint16_t Crc(const uint8_t* p, size_t n) {
  uint16_t reg = 0;
  for (size_t k = 0; k < n; ++k) {
    reg ^= static_cast<uint16_t>(p[k] << 8);
    for (int i = 0; i < 8; ++i)
      reg = (reg & 0x8000) ? static_cast<uint16_t>((reg << 1) ^ 0x49) : static_cast<uint16_t>(reg << 1);
  }
  return reg;
}

struct Example {
  const char* file;
  char series;
  bool hasProgram;
  bool protectedByPassword;
  const char* programName;
  uint32_t registerBytes;
};

class ExampleTest : public ::testing::TestWithParam<Example> {};

// Reads memory through the client's request size limit, as a block read would.
Bytes ReadBlock(RawClient& client, uint32_t address, size_t count) {
  // For 500 bytes this sends requests of 220, 220 and 60 at rising addresses; any reply whose
  // verdict is not the requested count ends the read with an empty result, so the caller's size
  // check fails.
  Bytes all;
  while (all.size() < count) {
    const uint8_t n = static_cast<uint8_t>(std::min<size_t>(220, count - all.size()));
    const Reply r = client.Exchange(2, ReadMem(address + static_cast<uint32_t>(all.size()), n));
    if (r.verdict != n) return {};
    all.insert(all.end(), r.data.begin(), r.data.end());
  }
  return all;
}

}  // namespace

TEST_P(ExampleTest, IdentifiesLikeAController) {
  const Example& e = GetParam();
  auto config = ExampleConfig(e.file);
  config.controllers[0].password.clear();  // identification details are checked without the login here
  auto sim = StartSimulator(config);
  ASSERT_TRUE(sim);
  RawClient client(sim->Port(0));

  const Reply id = client.Exchange(1);
  ASSERT_EQ(id.verdict, 68);
  EXPECT_EQ(id.data[0], 68);
  EXPECT_EQ(id.data[11], e.series);
  EXPECT_EQ(Crc(id.data.data(), 68), 0);
  // The identity block carries big-endian 32-bit addresses at offsets 18 (program header), 24
  // (memory sizes) and 54 (status).
  const uint32_t base = GetBe32(id.data, 18);
  const uint32_t sizesAt = GetBe32(id.data, 24);
  const uint32_t statusAt = GetBe32(id.data, 54);
  // Table support follows the series letter: B and every letter outside ABDEMS must have a nonzero
  // table address at offset 60, so K and G do and A does not.
  const bool tables = e.series == 'B' || std::strchr("ABDEMS", e.series) == nullptr;
  EXPECT_EQ(GetBe32(id.data, 60) != 0, tables);

  const Reply header = client.Exchange(2, ReadMem(base, 42));
  ASSERT_EQ(header.verdict, 42);
  Bytes h = header.data;
  h[12] &= 0x0F;  // run-time bits
  // A header counts as valid when its first word equals its length, 42, and the CRC over all 42
  // bytes, with those bits cleared, is 0.
  const bool valid = GetBe16(h, 0) == 42 && Crc(h.data(), 42) == 0;
  EXPECT_EQ(valid, e.hasProgram);
  if (valid) {
    // Header word 2 is the offset of the 55-byte program information, which starts with the
    // program name as zero-ended text; word 18 and byte 21 give the descriptor's offset and
    // length.
    const Reply info = client.Exchange(2, ReadMem(base + GetBe16(h, 2), 55));
    ASSERT_EQ(info.verdict, 55);
    EXPECT_STREQ(reinterpret_cast<const char*>(info.data.data()), e.programName);
    const Bytes descriptor = ReadBlock(client, base + GetBe16(h, 18), h[21]);
    ASSERT_EQ(descriptor.size(), h[21]);
  }

  const Reply sizes = client.Exchange(2, ReadMem(sizesAt, 58));
  ASSERT_EQ(sizes.verdict, 58);
  // Series outside ABDEMSCG give the register size at offset 30 in kB, the others in bytes: K's 64
  // times 1024 is 65536, while A's 2048 and G's 8192 are byte counts.
  const bool kb = std::strchr("ABDEMSCG", e.series) == nullptr;
  EXPECT_EQ(GetBe16(sizes.data, 30) * (kb ? 1024u : 1u), e.registerBytes);

  const Reply status = client.Exchange(2, ReadMem(statusAt, 12));
  ASSERT_EQ(status.verdict, 12);
  const Reply texts = client.Exchange(0);
  ASSERT_GT(texts.verdict, 4);
  // Service 0 answers with four length bytes followed by the four texts, so the data must be
  // exactly 4 plus their sum.
  const size_t total = size_t{texts.data[0]} + texts.data[1] + texts.data[2] + texts.data[3];
  EXPECT_EQ(texts.data.size(), 4 + total);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleTest,
                         ::testing::Values(Example{"series-k.json", 'K', true, false, "PUMPSTATION", 65536},
                                           Example{"series-l-password.json", 'L', true, true, "PACKLINE3",
                                                   32768},
                                           Example{"series-a-noprog.json", 'A', false, false, "", 2048},
                                           Example{"discovery-any.json", 'G', true, false, "LABTEST", 8192}));

TEST(Examples, ProgramSizesFollowTheSeriesRules) {
  // Series L counts header word 8 in 16-byte units when the code is read back.
  auto sim = StartSimulator(ExampleConfig("series-l-password.json"));
  ASSERT_TRUE(sim);
  const Bytes h = sim->controller(0).ProgramHeader();
  EXPECT_EQ(GetBe16(h, 6) + GetBe16(h, 8) * 16u, 300000u);
  EXPECT_EQ(GetBe16(h, 38), 12000u);
  // Series K in the EEPROM total: word 38 + word 6 + word 8 x 16.
  auto k = StartSimulator(ExampleConfig("series-k.json"));
  ASSERT_TRUE(k);
  EXPECT_EQ(k->controller(0).ProgramSize(), 20000u + 3000u);
}

// The descriptor holds the remanent size at offset 18, four bytes wide for series K and two for
// the G example, and both must equal the size generated in the config.
TEST(Examples, RemanentSizeWidthBySeries) {
  for (const char* file : {"series-k.json", "discovery-any.json"}) {
    SCOPED_TRACE(file);
    auto sim = StartSimulator(ExampleConfig(file));
    ASSERT_TRUE(sim);
    plcsim::Controller& c = sim->controller(0);
    const Bytes h = c.ProgramHeader();
    Bytes descriptor;
    ASSERT_TRUE(c.PeekMemory(c.config().memory.programBase + GetBe16(h, 18), h[21], descriptor));
    const uint32_t remanent = c.config().series == 'K' ? GetBe32(descriptor, 18) : GetBe16(descriptor, 18);
    EXPECT_EQ(remanent, c.config().program->generated->remanentSize);
  }
}
