// Memory block and scratchpad transfers at request level: how data is cut into requests, the
// progress events with their names, cancellation and failures.
#include <gtest/gtest.h>

#include <atomic>

#include "FakeController.h"
#include "protocol/ByteOrder.h"
#include "protocol/ErrorCodes.h"
#include "protocol/SynZebLinkL1.h"

namespace corvane::test {
namespace {

// Start address and byte count of one memory request.
struct Piece {
  uint32_t address;
  uint32_t count;
};

// (count, address) of each memory request (services 2 and 3).
std::vector<Piece> MemoryPieces(const std::vector<Request>& requests) {
  // Memory requests carry the count in data byte 0 and a big-endian 32-bit address in bytes 1 to
  // 4; shorter requests are skipped.
  std::vector<Piece> pieces;
  for (const Request& r : requests)
    if ((r.service == 2 || r.service == 3) && r.data.size() >= 5)
      pieces.push_back({wire::Be32(r.data.data() + 1), r.data[0]});
  return pieces;
}

// Area byte, 16-bit address and count of one scratchpad request; the default equality lets whole
// lists be compared.
struct ScratchPiece {
  uint8_t areaByte;
  uint16_t address;
  uint8_t count;
  friend bool operator==(const ScratchPiece&, const ScratchPiece&) = default;
};

std::vector<ScratchPiece> ScratchPieces(const std::vector<Request>& requests) {
  // Scratchpad requests (11 read, 12 write) carry the area byte, a little-endian 16-bit address
  // and the count in their first four bytes, unlike the big-endian address of memory requests.
  std::vector<ScratchPiece> pieces;
  for (const Request& r : requests)
    if ((r.service == 11 || r.service == 12) && r.data.size() >= 4)
      pieces.push_back({r.data[0], wire::Le16(r.data.data() + 1), r.data[3]});
  return pieces;
}

TEST(BlockTransferTest, FiveHundredBytesGoAsTwoFullRequestsAndTheRest) {
  for (const bool write : {false, true}) {
    SCOPED_TRACE(write ? "write" : "read");
    FakeController plc;
    auto com = plc.Connect<TSynZebLinkL1>();
    ASSERT_TRUE(com);
    std::vector<Event> events;
    RecordProgress(*com, events);
    std::vector<uint8_t> buffer(500, 0x5A);
    const uint32_t base = 0x00010000;
    // 500 bytes give two full 220-byte requests and a remainder of 60, at base, base+220 and
    // base+440.
    ASSERT_TRUE(write ? com->WriteMemoryBlock(base, 500, buffer.data())
                      : com->ReadMemoryBlock(base, 500, buffer.data()));

    const auto pieces = MemoryPieces(plc.Requests());
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].address, base);
    EXPECT_EQ(pieces[1].address, base + 220);
    EXPECT_EQ(pieces[2].address, base + 440);
    EXPECT_EQ(pieces[0].count, 220u);
    EXPECT_EQ(pieces[1].count, 220u);
    EXPECT_EQ(pieces[2].count, 60u);
    const int op = write ? 3 : 2;
    // Phase 0 carries the total, each phase 1 the count of one request and phase 3 closes the
    // transfer; every event is named by the start address in hex, eight digits after "0x".
    const std::vector<Event> expected = {{op, 0, 500, "0x00010000"},
                                         {op, 1, 220, "0x00010000"},
                                         {op, 1, 220, "0x00010000"},
                                         {op, 1, 60, "0x00010000"},
                                         {op, 3, 0, "0x00010000"}};
    EXPECT_EQ(events, expected);
    if (!write) {
      // The fake answers each byte with its address times 7.
      for (uint32_t i = 0; i < 500; ++i) ASSERT_EQ(buffer[i], static_cast<uint8_t>((base + i) * 7)) << i;
    }
  }
}

TEST(BlockTransferTest, NameOfAddressZeroHasNoPrefix) {
  FakeController plc;
  auto com = plc.Connect<TSynZebLinkL1>();
  ASSERT_TRUE(com);
  std::vector<Event> events;
  RecordProgress(*com, events);
  uint8_t buffer[440];
  // 440 is exactly two full requests, so no empty third request may follow.
  ASSERT_TRUE(com->ReadMemoryBlock(0, 440, buffer));
  EXPECT_EQ(MemoryPieces(plc.Requests()).size(), 2u);  // no empty remainder request
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().name, "00000000");
}

TEST(BlockTransferTest, CancelBeforeTheNextRequest) {
  for (const bool write : {false, true}) {
    SCOPED_TRACE(write ? "write" : "read");
    FakeController plc;
    auto com = plc.Connect<TSynZebLinkL1>();
    ASSERT_TRUE(com);
    std::atomic<uint8_t> stop{0};
    // The client reads the flag through this pointer between requests.
    com->CancelFlag = &stop;
    std::vector<Event> events;
    com->OnProgress = [&](int op, int phase, uint32_t value, const char* name) {
      events.push_back({op, phase, value, name});
      // Setting the flag at the first request event stops the transfer before the second request
      // goes out.
      if (phase == 1) stop = 1;
    };
    std::vector<uint8_t> buffer(500);
    EXPECT_FALSE(write ? com->WriteMemoryBlock(0x100, 500, buffer.data())
                       : com->ReadMemoryBlock(0x100, 500, buffer.data()));
    EXPECT_EQ(com->LastError, err::Canceled);
    // Layer1Error names the operation that failed, while LastError says it was a cancellation.
    EXPECT_EQ(com->Layer1Error, write ? err::BlockWriteFailed : err::BlockReadFailed);
    EXPECT_EQ(MemoryPieces(plc.Requests()).size(), 1u);
    ASSERT_EQ(events.size(), 2u);  // start and one request; no end after a cancellation
    EXPECT_EQ(events.back().phase, 1);
  }
}

TEST(BlockTransferTest, StopsAtTheFirstFailedRequest) {
  FakeController plc;
  auto com = plc.Connect<TSynZebLinkL1>();
  ASSERT_TRUE(com);
  int memoryRequests = 0;
  plc.Intercept([&](const Request& r) -> std::optional<Answer> {
    // Only the second write request is refused, so the first has gone through and nothing after
    // the refusal is sent.
    if (r.service == 3 && ++memoryRequests == 2) return Answer{Answer::AccessRefused, {}};
    return std::nullopt;
  });
  std::vector<Event> events;
  RecordProgress(*com, events);
  std::vector<uint8_t> data(700, 1);
  EXPECT_FALSE(com->WriteMemoryBlock(0x2000, 700, data.data()));
  EXPECT_EQ(com->LastError, err::AccessRefused);
  EXPECT_EQ(com->Layer1Error, err::BlockWriteFailed);
  EXPECT_EQ(MemoryPieces(plc.Requests()).size(), 2u);
  for (const Event& e : events) EXPECT_NE(e.phase, 3) << "a failed transfer is not reported as ended";
}

struct ScratchCase {
  const char* what;
  uint8_t area;
  uint32_t address;
  uint32_t count;
  std::vector<ScratchPiece> pieces;
  std::string name;
};

TEST(ScratchpadTest, RequestsAreCutAt220BytesAnd64KiB) {
  // 300 bytes of R give 220 + 80. A databox read at 65500 sends 36 bytes up to 65536 and continues
  // with area byte 0x81 at address 0. An address already past 64 KiB gets 0x81 and its low 16 bits
  // (0x10000+10 gives 10). Names are an area letter, or "D-BOX", with the decimal start address;
  // "?" marks an unknown area.
  const std::vector<ScratchCase> cases = {
      {"300 bytes of R", 3, 0, 300, {{3, 0, 220}, {3, 220, 80}}, "R0"},
      {"databox across 65536", 128, 65500, 100, {{0x80, 65500, 36}, {0x81, 0, 64}}, "D-BOX65500"},
      {"databox in its second 64 KiB", 128, 0x10000 + 10, 20, {{0x81, 10, 20}}, "D-BOX65546"},
      {"area X", 0, 5, 3, {{0, 5, 3}}, "X5"},
      {"area Y", 1, 0, 1, {{1, 0, 1}}, "Y0"},
      {"area S", 2, 9, 1, {{2, 9, 1}}, "S9"},
      {"unknown area", 7, 1, 1, {{7, 1, 1}}, "?1"},
  };
  for (const ScratchCase& c : cases) {
    for (const bool write : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (write ? " write" : " read"));
      FakeController plc;
      auto com = plc.Connect<TSynPlcCom>();
      ASSERT_TRUE(com);
      std::vector<Event> events;
      RecordProgress(*com, events);
      std::vector<uint8_t> buffer(c.count, 0xEE);
      ASSERT_TRUE(write ? com->WriteScratchpad(c.area, c.address, c.count, buffer.data())
                        : com->ReadScratchpad(c.area, c.address, c.count, buffer.data()));
      EXPECT_EQ(ScratchPieces(plc.Requests()), c.pieces);
      const int op = write ? 12 : 11;
      // The event value is the total at phase 0 and each piece's count at phase 1; the name never
      // changes during a transfer.
      std::vector<Event> expected = {{op, 0, c.count, c.name}};
      for (const ScratchPiece& p : c.pieces) expected.push_back({op, 1, p.count, c.name});
      expected.push_back({op, 3, 0, c.name});
      EXPECT_EQ(events, expected);
    }
  }
}

TEST(ScratchpadTest, WriteCarriesTheBytesInOrder) {
  FakeController plc;
  auto com = plc.Connect<TSynPlcCom>();
  ASSERT_TRUE(com);
  std::vector<uint8_t> data(300);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 3 + 1);
  ASSERT_TRUE(com->WriteScratchpad(3, 0, 300, data.data()));
  std::vector<uint8_t> sent;
  for (const Request& r : plc.Requests())
    if (r.service == 12) sent.insert(sent.end(), r.data.begin() + 4, r.data.end());
  EXPECT_EQ(sent, data);
}

TEST(ScratchpadTest, CancelIsSeenAfterEachRequest) {
  for (const bool write : {false, true}) {
    SCOPED_TRACE(write ? "write" : "read");
    FakeController plc;
    auto com = plc.Connect<TSynPlcCom>();
    ASSERT_TRUE(com);
    std::atomic<uint8_t> stop{1};  // already set: one request still goes out
    com->CancelFlag = &stop;
    std::vector<Event> events;
    RecordProgress(*com, events);
    std::vector<uint8_t> buffer(500);
    EXPECT_FALSE(write ? com->WriteScratchpad(3, 0, 500, buffer.data())
                       : com->ReadScratchpad(3, 0, 500, buffer.data()));
    EXPECT_EQ(com->LastError, err::Canceled);
    // The flag is checked only after a request, so exactly one goes out.
    EXPECT_EQ(ScratchPieces(plc.Requests()).size(), 1u);
    for (const Event& e : events) EXPECT_NE(e.phase, 3);
  }
}

TEST(ScratchpadTest, ReadBufferIsZeroFilledAndAShortReplyFails) {
  FakeController plc;
  auto com = plc.Connect<TSynPlcCom>();
  ASSERT_TRUE(com);
  plc.Intercept([](const Request& r) -> std::optional<Answer> {
    // The second request starts at address 220, whose low byte is nonzero; the first, at address
    // 0, is answered normally.
    if (r.service == 11 && r.data[1] != 0)
      return Answer::With(Bytes(5, 0x11));  // second request: 5 bytes only
    return std::nullopt;
  });
  std::vector<uint8_t> buffer(300, 0xEE);
  EXPECT_FALSE(com->ReadScratchpad(3, 0, 300, buffer.data()));
  EXPECT_EQ(com->LastError, err::IpReplyFailed);
  // The 5-byte answer to an 80-byte request fails the read, and bytes 220 to 299 are zeros rather
  // than 0xEE or the answer's 0x11 bytes.
  for (std::size_t i = 220; i < 300; ++i) ASSERT_EQ(buffer[i], 0) << i;
}

TEST(ScratchpadTest, RangesTheAreaByteCannotCarryAreRefusedUnsent) {
  struct Case {
    uint8_t area;
    uint32_t address, count;
  };
  // Area R above 64 KiB would come out as area byte 3 again and overwrite the first registers; the
  // databox ends where bit 7 of the area byte begins.
  for (const Case c :
       {Case{3, 65500, 100}, Case{0, 0x10000, 1}, Case{128, 0x7FFFFF, 2}, Case{128, 0, 0xFFFFFFFF}}) {
    SCOPED_TRACE(testing::Message() << int{c.area} << " " << c.address << " " << c.count);
    FakeController plc;
    auto com = plc.Connect<TSynPlcCom>();
    ASSERT_TRUE(com);
    std::vector<uint8_t> buffer(16);
    EXPECT_FALSE(com->WriteScratchpad(c.area, c.address, c.count, buffer.data()));
    EXPECT_EQ(com->LastError, err::IpSendFailed);
    EXPECT_TRUE(ScratchPieces(plc.Requests()).empty());
  }
  FakeController plc;
  auto com = plc.Connect<TSynPlcCom>();
  ASSERT_TRUE(com);
  std::vector<uint8_t> buffer(10);
  // A databox range ending exactly at 8 MiB is still accepted.
  EXPECT_TRUE(com->ReadScratchpad(128, 0x7FFFFF - 9, 10, buffer.data()));  // the last bytes of 8 MiB
}

}  // namespace
}  // namespace corvane::test
