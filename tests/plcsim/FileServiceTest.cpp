// The memory card served through the file service, with the card as a real folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "SimTestSupport.h"

using namespace plcsim_test;
namespace fs = std::filesystem;

namespace {

// Sub-command 2 with the mode byte, the size as 32-bit little-endian and the path with its
// terminating zero; the tests use mode 1 to read, 4 for information only and 6 to create.
Bytes OpenRequest(uint8_t mode, uint32_t size, const std::string& path) {
  Bytes r = Cat({{2, mode}, Le32(size)});
  r.insert(r.end(), path.begin(), path.end());
  r.push_back(0);
  return r;
}
// Sub-command 3, a zero byte, the handle, two six-byte times and the attributes; the times are all
// zeros unless given.
Bytes CloseRequest(int32_t handle, const Bytes& created = Bytes(6, 0), const Bytes& modified = Bytes(6, 0),
                   uint32_t attributes = 0) {
  return Cat({{3, 0}, Le32(static_cast<uint32_t>(handle)), created, modified, Le32(attributes)});
}
Bytes ReadRequest(int32_t handle, uint32_t offset, uint32_t count) {
  return Cat({{4}, Le32(static_cast<uint32_t>(handle)), Le32(offset), Le32(count)});
}
// Sub-command 5 with handle, offset and count, then the data, then a single zero byte at the end.
Bytes WriteRequest(int32_t handle, uint32_t offset, const Bytes& data) {
  return Cat({{5},
              Le32(static_cast<uint32_t>(handle)),
              Le32(offset),
              Le32(static_cast<uint32_t>(data.size())),
              data,
              {0}});
}

// The fields of a 28-byte open reply; received stays false when the reply had any other length,
// and handle -1 is what a refused open reports.
struct FileInfo {
  bool received = false;
  uint32_t status = 0;
  int32_t handle = -1;
  uint32_t size = 0;
  Bytes created, modified;
  uint32_t attributes = 0;
};

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FileServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    card_ = dir_.path() / "card";
    fs::create_directories(card_ / "LOG" / "2022");
    WriteFile(card_ / "A.TXT", "alpha");
    WriteFile(card_ / "LOG" / "2022" / "B.TXT", std::string(700, 'b'));
    WriteFile(dir_.path() / "secret.txt", "outside");
    fs::create_symlink(dir_.path(), card_ / "OUT");
    fs::create_symlink(dir_.path() / "secret.txt", card_ / "LINK.TXT");
    auto config = ExampleConfig("series-k.json");
    config.controllers[0].cardFolder = card_.string();
    config.controllers[0].cardTotalKB = 1024;
    sim_ = StartSimulator(config);
    ASSERT_TRUE(sim_);
    client_ = std::make_unique<RawClient>(sim_->Port(0));
  }

  // Reply offsets: 0 status, 4 handle, 8 size, 12 to 17 created, 18 to 23 modified, 24 attributes.
  FileInfo Open(uint8_t mode, const std::string& path, uint32_t size = 0) {
    const Reply r = client_->Exchange(40, OpenRequest(mode, size, path));
    FileInfo info;
    if (r.verdict != 28) return info;
    info.received = true;
    info.status = GetLe32(r.data, 0);
    info.handle = static_cast<int32_t>(GetLe32(r.data, 4));
    info.size = GetLe32(r.data, 8);
    info.created.assign(r.data.begin() + 12, r.data.begin() + 18);
    info.modified.assign(r.data.begin() + 18, r.data.begin() + 24);
    info.attributes = GetLe32(r.data, 24);
    return info;
  }

  // Every close sends attributes 0x10; a reply that is not 4 bytes gives 0xFFFFFFFF, which no
  // status check in these tests expects.
  uint32_t Close(int32_t handle, const Bytes& created = Bytes(6, 0), const Bytes& modified = Bytes(6, 0)) {
    const Reply r = client_->Exchange(40, CloseRequest(handle, created, modified, 0x10));
    EXPECT_EQ(r.verdict, 4);
    return r.verdict == 4 ? GetLe32(r.data, 0) : 0xFFFFFFFF;
  }

  // Reads a whole file or listing the way the client does: requests of at most 220 bytes.
  std::string ReadAll(const std::string& path) {
    // Each read asks at offset text.size(); the reply has status at 0, offset at 8, count at 12
    // and data from 16. For 700 bytes the pieces are 220, 220, 220 and 40. A short count ends the
    // loop so a bad reply cannot make it spin.
    const FileInfo info = Open(1, path);
    EXPECT_EQ(info.status, 0u);
    EXPECT_GE(info.handle, 0);
    std::string text;
    while (text.size() < info.size) {
      const uint32_t want = std::min<uint32_t>(220, info.size - static_cast<uint32_t>(text.size()));
      const Reply r =
          client_->Exchange(40, ReadRequest(info.handle, static_cast<uint32_t>(text.size()), want));
      EXPECT_EQ(GetLe32(r.data, 0), 0u);
      EXPECT_EQ(GetLe32(r.data, 8), text.size());
      EXPECT_EQ(GetLe32(r.data, 12), want);
      if (GetLe32(r.data, 12) != want) break;
      text.append(r.data.begin() + 16, r.data.end());
    }
    EXPECT_EQ(Close(info.handle), 0u);
    return text;
  }

  Bytes DiskInfo() { return client_->Exchange(40, {1, 0}).data; }

  TempDir dir_;
  fs::path card_;
  std::unique_ptr<plcsim::Simulator> sim_;
  std::unique_ptr<RawClient> client_;
};

}  // namespace

TEST_F(FileServiceTest, DiskInformation) {
  // The reply is 224 bytes: status, then total and free room in kB at offsets 4 and 8; the 705
  // bytes in use count as a whole kB, leaving 1023.
  const Bytes d = DiskInfo();
  ASSERT_EQ(d.size(), 224u);
  EXPECT_EQ(GetLe32(d, 0), 0u);
  EXPECT_EQ(GetLe32(d, 4), 1024u);
  EXPECT_EQ(GetLe32(d, 8), 1023u);  // 705 bytes used (links do not count)
}

TEST_F(FileServiceTest, ListingsNameFullPaths) {
  // A listing has one full path per line, folders with a trailing slash, and a folder may be asked
  // for with or without that slash.
  EXPECT_EQ(ReadAll("//"), "//A.TXT\n//LOG/\n");  // links are not served
  EXPECT_EQ(ReadAll("//LOG/"), "//LOG/2022/\n");
  EXPECT_EQ(ReadAll("//LOG/2022/"), "//LOG/2022/B.TXT\n");
  EXPECT_EQ(ReadAll("//LOG/2022"), "//LOG/2022/B.TXT\n");
}

TEST_F(FileServiceTest, ReadsAFileInPieces) {
  EXPECT_EQ(ReadAll("//LOG/2022/B.TXT"), std::string(700, 'b'));
  EXPECT_EQ(ReadAll("//log/2022/b.txt"), std::string(700, 'b'));  // names match without regard to case
  // A read past the end returns what there is.
  const FileInfo info = Open(1, "//A.TXT");
  // A.TXT holds "alpha", so 100 bytes asked from offset 3 give the count 2 and "ha".
  const Reply r = client_->Exchange(40, ReadRequest(info.handle, 3, 100));
  EXPECT_EQ(GetLe32(r.data, 12), 2u);
  EXPECT_EQ(std::string(r.data.begin() + 16, r.data.end()), "ha");
  Close(info.handle);
}

// Mode 4 reports size, times and attributes (0x20 for a file, 0x10 for a folder) and a handle
// other than -1, yet leaves no handle open, as the final check shows.
TEST_F(FileServiceTest, InformationOnly) {
  const FileInfo file = Open(4, "//A.TXT");
  EXPECT_EQ(file.status, 0u);
  EXPECT_NE(file.handle, -1);
  EXPECT_EQ(file.size, 5u);
  EXPECT_EQ(file.attributes, 0x20u);
  EXPECT_GE(file.modified[0], 120);  // year - 1900
  const FileInfo folder = Open(4, "//LOG/");
  EXPECT_EQ(folder.attributes, 0x10u);
  const FileInfo missing = Open(4, "//NONE.TXT");
  EXPECT_EQ(missing.handle, -1);
  EXPECT_EQ(sim_->controller(0).OpenFileHandles(), 0u);
}

TEST_F(FileServiceTest, WritesAFileAndItsTimes) {
  const Bytes created = {124, 3, 14, 9, 5, 0};    // 2024-03-14 09:05:00 UTC
  const Bytes modified = {124, 3, 15, 10, 6, 7};  // 2024-03-15 10:06:07 UTC
  std::string content(300, 'x');
  content[299] = 'y';
  const FileInfo info = Open(6, "//LOG/NEW.TXT", 300);
  ASSERT_EQ(info.status, 0u);
  ASSERT_GE(info.handle, 0);
  // The 300 bytes go as a piece of 220 at offset 0 and one of 80 at 220; each 16-byte reply echoes
  // the offset at 8 and the count at 12.
  for (uint32_t at = 0; at < 300; at += 220) {
    const Bytes piece(content.begin() + at, content.begin() + std::min<uint32_t>(at + 220, 300));
    const Reply r = client_->Exchange(40, WriteRequest(info.handle, at, piece));
    ASSERT_EQ(r.verdict, 16);
    EXPECT_EQ(GetLe32(r.data, 0), 0u);
    EXPECT_EQ(GetLe32(r.data, 8), at);
    EXPECT_EQ(GetLe32(r.data, 12), piece.size());
  }
  EXPECT_EQ(Close(info.handle, created, modified), 0u);
  EXPECT_EQ(ReadFile(card_ / "LOG" / "NEW.TXT"), content);
  struct stat st {};
  ASSERT_EQ(stat((card_ / "LOG" / "NEW.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1710497167);  // the modification time given at close
  // An information open must return the times given at close.
  const FileInfo back = Open(4, "//LOG/NEW.TXT");
  EXPECT_EQ(back.created, created);
  EXPECT_EQ(back.modified, modified);

  // A write beyond the size given at open is refused.
  const FileInfo small = Open(6, "//S.TXT", 4);
  const Reply over = client_->Exchange(40, WriteRequest(small.handle, 2, {1, 2, 3}));
  EXPECT_NE(GetLe32(over.data, 0), 0u);
  Close(small.handle);
  // An empty file: open with size 0, no writes, close.
  const FileInfo empty = Open(6, "//EMPTY.TXT", 0);
  EXPECT_EQ(Close(empty.handle), 0u);
  EXPECT_TRUE(fs::exists(card_ / "EMPTY.TXT"));
}

TEST_F(FileServiceTest, CreatesDirectories) {
  // A path ending in a slash, opened in mode 6, makes a folder; its handle is closed like a
  // file's.
  const FileInfo made = Open(6, "//NEW/");
  ASSERT_GE(made.handle, 0);
  EXPECT_EQ(Close(made.handle), 0u);
  const FileInfo sub = Open(6, "//NEW/SUB/");
  EXPECT_EQ(Close(sub.handle), 0u);
  EXPECT_TRUE(fs::is_directory(card_ / "NEW" / "SUB"));
  EXPECT_EQ(Open(4, "//NEW/SUB/").attributes, 0x10u);
  // Only one level at a time, as the client ensures each level.
  EXPECT_EQ(Open(6, "//MISSING/SUB/").handle, -1);
  // A plain file in the way.
  EXPECT_EQ(Open(6, "//A.TXT/").handle, -1);
}

TEST_F(FileServiceTest, PathsNeverLeaveTheCard) {
  // Each path climbs out of the card, goes through a link, lacks the double leading slash, doubles
  // or mixes separators, contains a dot step, or holds a name of 198 characters; every one, in
  // every mode, must get a reply with handle -1 and a nonzero status.
  const std::vector<std::string> paths = {
      "//../secret.txt",
      "//LOG/../../secret.txt",
      "//OUT/secret.txt",
      "//LINK.TXT",
      "/A.TXT",
      "A.TXT",
      "//LOG//2022/B.TXT",
      "//LOG\\A.TXT",
      "//./A.TXT",
      "//" + std::string(198, 'N'),
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    for (uint8_t mode : {1, 4, 6}) {
      const FileInfo info = Open(mode, path, 10);
      EXPECT_TRUE(info.received);
      EXPECT_EQ(info.handle, -1);
      EXPECT_NE(info.status, 0u);
    }
  }
  // Nothing was written outside the card, and no handle stayed open after all thirty refused
  // opens.
  EXPECT_EQ(ReadFile(dir_.path() / "secret.txt"), "outside");
  EXPECT_FALSE(fs::exists(dir_.path() / "A.TXT"));
  EXPECT_EQ(sim_->controller(0).OpenFileHandles(), 0u);
}

TEST_F(FileServiceTest, HandlesAreCheckedAndLimited) {
  // Handle 77 was never opened: closing it gives status 9 and reading a nonzero status. Opens then
  // repeat until one fails, with 100 as a bound on the loop; the 33rd fails with status 23, so 32
  // handles are the most open at once.
  EXPECT_EQ(Close(77), 9u);
  const Reply read = client_->Exchange(40, ReadRequest(77, 0, 10));
  EXPECT_NE(GetLe32(read.data, 0), 0u);
  std::vector<int32_t> handles;
  FileInfo info;
  while ((info = Open(1, "//A.TXT")).handle >= 0 && handles.size() < 100) handles.push_back(info.handle);
  EXPECT_EQ(handles.size(), 32u);
  EXPECT_EQ(info.status, 23u);
  for (int32_t h : handles) Close(h);
  EXPECT_EQ(sim_->controller(0).OpenFileHandles(), 0u);
}

TEST_F(FileServiceTest, MalformedRequestsAreRefusedWithCode3) {
  // The requests are empty, an unknown sub-command 9, open, close and read requests cut short, and
  // a write that claims 50 bytes but carries 2; each gets verdict -2.
  for (const Bytes& request : {Bytes{}, Bytes{9}, Bytes{2, 1}, Bytes{3, 0, 1}, Bytes{4, 1, 0, 0, 0},
                               Cat({{5}, Le32(1), Le32(0), Le32(50), {1, 2}})}) {
    EXPECT_EQ(client_->Exchange(40, request).verdict, -2);
  }
  // A path without its terminating zero is answered, but refused.
  Bytes open = OpenRequest(1, 0, "//A.TXT");
  // Dropping the last byte removes the path's terminating zero.
  open.pop_back();
  const Reply r = client_->Exchange(40, open);
  ASSERT_EQ(r.verdict, 28);
  EXPECT_EQ(static_cast<int32_t>(GetLe32(r.data, 4)), -1);
}

TEST_F(FileServiceTest, RefuseOpenNTimes) {
  // The fault path is in lower case and still matches the upper-case request; its count falls by
  // one per refusal, from 2 to 0, after which opens succeed.
  sim_->controller(0).UpdateFaults([](plcsim::Faults& f) {
    f.refuseOpen.push_back({"//log/2022/b.txt", 2, 5});
  });
  for (int i = 0; i < 2; ++i) {
    const FileInfo refused = Open(1, "//LOG/2022/B.TXT");
    EXPECT_EQ(refused.status, 5u);
    EXPECT_EQ(refused.handle, -1);
  }
  EXPECT_EQ(Open(4, "//LOG/2022/B.TXT").status, 0u);  // information requests are not refused
  EXPECT_EQ(ReadAll("//LOG/2022/B.TXT").size(), 700u);
  EXPECT_EQ(sim_->controller(0).faults().refuseOpen[0].times, 0);
}

TEST_F(FileServiceTest, FailReadAndWriteAtAnOffset) {
  // Reading fails once, with status 1, for the request that covers offset 300: bytes 0 to 219
  // pass, 220 to 439 fail, and the same request then succeeds; writing fails once the same way at
  // offset 220.
  sim_->controller(0).UpdateFaults([](plcsim::Faults& f) {
    f.failRead.push_back({"//LOG/2022/B.TXT", 300, 1, 1});
    f.failWrite.push_back({"", 220, 1, 1});
  });
  const FileInfo info = Open(1, "//LOG/2022/B.TXT");
  EXPECT_EQ(GetLe32(client_->Exchange(40, ReadRequest(info.handle, 0, 220)).data, 0), 0u);
  const Reply failed = client_->Exchange(40, ReadRequest(info.handle, 220, 220));
  EXPECT_EQ(GetLe32(failed.data, 0), 1u);
  // A failed read returns the 16-byte head only, with no data.
  EXPECT_EQ(failed.data.size(), 16u);
  EXPECT_EQ(GetLe32(client_->Exchange(40, ReadRequest(info.handle, 220, 220)).data, 0), 0u);  // only once
  Close(info.handle);

  const FileInfo out = Open(6, "//W.TXT", 440);
  EXPECT_EQ(GetLe32(client_->Exchange(40, WriteRequest(out.handle, 0, Bytes(220, 1))).data, 0), 0u);
  EXPECT_EQ(GetLe32(client_->Exchange(40, WriteRequest(out.handle, 220, Bytes(220, 2))).data, 0), 1u);
  EXPECT_EQ(GetLe32(client_->Exchange(40, WriteRequest(out.handle, 220, Bytes(220, 2))).data, 0), 0u);
  Close(out.handle);
}

// The room a create checks against counts what was written since the card was opened, and a file
// created again over an old one gives the old one's bytes back, with no disk information between.
TEST_F(FileServiceTest, CreatesSeeTheRoomEarlierWritesLeft) {
  // 1024 kB card, 705 bytes in use at the start.
  const uint32_t half = 512 * 1024;
  // 512 kB is 524288 bytes; the loop below writes eight 200-byte pieces, the last ending at
  // 524288, so the file reaches its full size.
  const FileInfo first = Open(6, "//HALF.BIN", half);
  ASSERT_EQ(first.status, 0u);
  // One piece at the end of every 64 kB: the file reaches its full size with few requests.
  for (uint32_t end = 64 * 1024; end <= half; end += 64 * 1024) {
    const Reply r = client_->Exchange(40, WriteRequest(first.handle, end - 200, Bytes(200, 1)));
    ASSERT_EQ(GetLe32(r.data, 0), 0u);
  }
  EXPECT_EQ(Close(first.handle), 0u);

  // 1024 kB less these 512 kB and the 705 bytes already there is short of another 512 kB, so this
  // create gets status 28.
  const FileInfo refused = Open(6, "//OTHER.BIN", half);
  EXPECT_EQ(refused.status, 28u) << "512 kB written leave less than 512 kB";
  // Creating HALF.BIN again with size 0 empties it, and its 512 kB count as free at once for the
  // next create.
  const FileInfo again = Open(6, "//HALF.BIN", 0);
  ASSERT_EQ(again.status, 0u);
  EXPECT_EQ(Close(again.handle), 0u);
  const FileInfo taken = Open(6, "//OTHER.BIN", half);
  EXPECT_EQ(taken.status, 0u) << "the emptied file gave its room back";
  Close(taken.handle);
}

TEST_F(FileServiceTest, CardFullMissingOrFaulty) {
  plcsim::Controller& c = sim_->controller(0);
  // With cardFull the free room reads 0 and creates get status 28, while reading goes on.
  c.UpdateFaults([](plcsim::Faults& f) { f.cardFull = true; });
  EXPECT_EQ(GetLe32(DiskInfo(), 8), 0u);
  const FileInfo full = Open(6, "//BIG.TXT", 10);
  EXPECT_EQ(full.status, 28u);
  EXPECT_EQ(full.handle, -1);
  EXPECT_GE(Open(1, "//A.TXT").handle, 0);  // reading still works

  struct Case {
    const char* what;
    bool noCard;
    uint32_t cardStatus;
    uint32_t expected;
  };
  for (const Case& k : {Case{"no card", true, 0, 24}, Case{"card status", false, 3, 3}}) {
    SCOPED_TRACE(k.what);
    // Each case first resets every fault with Faults{}, so cardFull is gone; a missing card gives
    // status 24 and a card status of 3 gives 3, both for disk information and for an open.
    c.UpdateFaults([&](plcsim::Faults& f) {
      f = plcsim::Faults{};
      f.noCard = k.noCard;
      f.cardStatus = k.cardStatus;
    });
    EXPECT_EQ(GetLe32(DiskInfo(), 0), k.expected);
    const FileInfo info = Open(1, "//A.TXT");
    EXPECT_EQ(info.status, k.expected);
    EXPECT_EQ(info.handle, -1);
  }
}

TEST_F(FileServiceTest, AnnouncedSizesAndUndatedFiles) {
  plcsim::Controller& c = sim_->controller(0);
  struct Case {
    const char* what;
    bool information;   // the announcement also reaches information requests
    uint32_t infoSize;  // what an information request reports then
  };
  // An announced size of 3 replaces A.TXT's real 5 bytes for a read open in both cases, but an
  // information request sees it only when information is true; the lower-case path still matches.
  for (const Case& k : {Case{"stale entry", true, 3}, Case{"grown after its open", false, 5}}) {
    SCOPED_TRACE(k.what);
    c.UpdateFaults([&](plcsim::Faults& f) {
      f = plcsim::Faults{};
      f.announceSize.push_back({"//a.txt", 3, k.information});
    });
    const FileInfo opened = Open(1, "//A.TXT");
    EXPECT_EQ(opened.size, 3u);
    Close(opened.handle);
    EXPECT_EQ(Open(4, "//A.TXT").size, k.infoSize);
  }

  // The dated times are taken before the fault is set; with undatedFiles, byte 1 of both times is
  // 0 in both modes while the size stays 5.
  const FileInfo dated = Open(4, "//A.TXT");
  c.UpdateFaults([](plcsim::Faults& f) {
    f = plcsim::Faults{};
    f.undatedFiles.push_back("//a.txt");
  });
  for (const uint8_t mode : {1, 4}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const FileInfo undated = Open(mode, "//A.TXT");
    EXPECT_EQ(undated.status, 0u);
    EXPECT_EQ(undated.size, 5u);
    Bytes expectedCreated = dated.created, expectedModified = dated.modified;
    expectedCreated[1] = expectedModified[1] = 0;
    EXPECT_EQ(undated.created, expectedCreated);
    EXPECT_EQ(undated.modified, expectedModified);
    if (mode == 1) Close(undated.handle);
  }
  EXPECT_EQ(Open(4, "//LOG/2022/B.TXT").modified[1], dated.modified[1]) << "other files keep their month";
}

// The series A example answers disk information with status 24 and a total of 0, the status
// CardFullMissingOrFaulty expects for a missing card.
TEST(FileService, ControllerWithoutCard) {
  auto sim = StartSimulator(ExampleConfig("series-a-noprog.json"));
  ASSERT_TRUE(sim);
  RawClient client(sim->Port(0));
  const Reply r = client.Exchange(40, {1, 0});
  EXPECT_EQ(GetLe32(r.data, 0), 24u);
  EXPECT_EQ(GetLe32(r.data, 4), 0u);
}
