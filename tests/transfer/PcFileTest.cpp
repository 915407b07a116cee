// Single files between the PC's disk and the controller: times, attributes, the bias shift, empty
// files, no PC file left behind by a download that failed after creating it, and uploads that read
// the PC file as they send it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <span>

#include "FakeController.h"
#include "FileBytes.h"
#include "FileTimes.h"
#include "protocol/ErrorCodes.h"
#include "protocol/PlcTime.h"
#include "protocol/SynPlcCom.h"

namespace corvane::test {
namespace {

// A card file with a chosen modified stamp; its attributes default to 0x20 unless given.
CardEntry CardFile(Bytes content, PlcTimeStamp modified, uint32_t attributes = 0x20) {
  CardEntry e;
  e.content = std::move(content);
  e.modified = modified;
  e.attributes = attributes;
  return e;
}

// The download overwrites a longer existing PC file, so its content must come out exactly 777
// bytes. The file takes the controller's modified stamp as its time, and attribute 0x21 leaves it
// with no write permission bits.
TEST(PcFileTest, DownloadGivesThePcFileTheControllerTimeAndReadOnlyAttribute) {
  ScratchFolder folder;
  FakeController plc;
  const Bytes content = Pattern(777, 9);
  plc.AddEntry("//LOG/A.BIN", CardFile(content, {122, 5, 1, 13, 5, 9}, 0x21));
  auto com = plc.Connect<TSynPlcCom>();
  ASSERT_TRUE(com);
  // 5000 bytes against 777, so a download that only overwrote without truncating would leave stale
  // bytes after the content.
  WriteBytes(folder / "A.BIN", Bytes(5000, 1));  // an older, longer file is replaced
  ASSERT_TRUE(com->DownloadPlcFile("//LOG/A.BIN", folder / "A.BIN")) << com->LastError;
  EXPECT_EQ(ReadBytes(folder / "A.BIN"), content);
  EXPECT_EQ(ModifiedSeconds(folder / "A.BIN"), 1651410309);  // 2022-05-01 13:05:09 UTC
  struct stat st {};
  ASSERT_EQ(::stat((folder / "A.BIN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u) << "read-only on the card: no write permission here";
  EXPECT_EQ(plc.OpenHandles(), 0u);
}

// A download whose information request fails after the PC file was created must delete that file,
// and LastError keeps the refusal's own code.
TEST(PcFileTest, DownloadFailingAfterThePcFileWasCreatedRemovesIt) {
  struct Case {
    const char* what;
    PlcTimeStamp modified;
    bool refuseQuery;
    uint32_t code;
  };
  const std::vector<Case> cases = {
      {"the information request is refused", {122, 5, 1, 13, 5, 9}, true, err::AccessRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    FakeController plc;
    plc.AddEntry("//A.BIN", CardFile(Pattern(300, 1), c.modified));
    if (c.refuseQuery) {
      plc.Intercept([](const Request& r) -> std::optional<Answer> {
        // Only opens with mode 4, the information request, are refused, so the earlier open for
        // reading still succeeds.
        if (r.service == 40 && r.data[0] == 2 && r.data[1] == 4) return Answer{Answer::AccessRefused, {}};
        return std::nullopt;
      });
    }
    auto com = plc.Connect<TSynPlcCom>();
    ASSERT_TRUE(com);
    EXPECT_FALSE(com->DownloadPlcFile("//A.BIN", folder / "A.BIN"));
    EXPECT_EQ(com->LastError, c.code);
    EXPECT_FALSE(Exists(folder / "A.BIN"));
  }
}

// A stamp that names no time costs the file nothing: it keeps the time it was written, and the
// caller learns so (to warn).
TEST(PcFileTest, DownloadOfAFileWhoseTimeIsNoTimeKeepsTheFile) {
  // Month 0 and 30 February are stamps that name no time, so the file keeps the time it was
  // written and LastDownloadTimeUnreadable is set. 28 February is a real time that lies in the
  // past, so there the file's time falls before `before`.
  struct Case {
    const char* what;
    PlcTimeStamp modified;
    bool unreadable;
  };
  const std::vector<Case> cases = {
      {"month 0", {122, 0, 1, 0, 0, 0}, true},
      {"30 February", {122, 2, 30, 0, 0, 0}, true},
      {"a real time", {122, 2, 28, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    FakeController plc;
    plc.AddEntry("//A.BIN", CardFile(Pattern(300, 1), c.modified));
    auto com = plc.Connect<TSynPlcCom>();
    ASSERT_TRUE(com);
    // Two seconds back, so a file written during the call is surely not older than this.
    const auto before = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(2);
    ASSERT_TRUE(com->DownloadPlcFile("//A.BIN", folder / "A.BIN")) << com->LastError;
    EXPECT_EQ(com->LastDownloadTimeUnreadable, c.unreadable);
    EXPECT_EQ(ReadBytes(folder / "A.BIN"), Pattern(300, 1));
    EXPECT_EQ(std::filesystem::last_write_time(folder / "A.BIN") >= before, c.unreadable);
  }
}

// A target folder that does not exist fails with PcFileCreateFailed, and the controller file
// opened for the download is still closed.
TEST(PcFileTest, DownloadIntoAMissingFolderFailsWith3020) {
  ScratchFolder folder;
  FakeController plc;
  plc.AddEntry("//A.BIN", CardFile({1, 2}, {122, 5, 1, 0, 0, 0}));
  auto com = plc.Connect<TSynPlcCom>();
  ASSERT_TRUE(com);
  EXPECT_FALSE(com->DownloadPlcFile("//A.BIN", folder / "missing/A.BIN"));
  EXPECT_EQ(com->LastError, err::PcFileCreateFailed);
  EXPECT_EQ(plc.OpenHandles(), 0u);
}

// The bias is in minutes and is added to the UTC times; for example, 90 adds 5400 seconds. It is
// tried at zero, positive and negative values.
TEST(PcFileTest, UploadShiftsTheUtcTimesByAddingTheBias) {
  ScratchFolder folder;
  const std::string path = folder / "A.TXT";
  WriteBytes(path, Pattern(450, 3));
  SetModified(path, 1651410309);  // 2022-05-01 13:05:09 UTC
  struct statx sx {};
  ASSERT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx), 0);
  // Uses the birth time when the filesystem reports one, otherwise the modification time, as the
  // expected created stamp.
  const int64_t created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;

  for (const int bias : {0, 90, -60}) {
    SCOPED_TRACE(bias);
    FakeController plc;
    auto com = plc.Connect<TSynPlcCom>();
    ASSERT_TRUE(com);
    ASSERT_TRUE(com->UploadPlcFile("\\\\UP\\A.TXT", path, bias)) << com->LastError;
    const auto entry = plc.Entry("//UP/A.TXT");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->content, ReadBytes(path));
    PlcTimeStamp expected;
    ASSERT_TRUE(StampFromUnix(1651410309 + bias * 60, expected));
    EXPECT_EQ(entry->modified, expected);
    ASSERT_TRUE(StampFromUnix(created + bias * 60, expected));
    EXPECT_EQ(entry->created, expected);
  }
}

// An empty PC file produces only an open with mode 6 and size 0, followed by the close; no write
// request is sent.
TEST(PcFileTest, EmptyFileIsOpenedWithSizeZeroAndClosedWithoutWrites) {
  ScratchFolder folder;
  WriteBytes(folder / "EMPTY.TXT", {});
  FakeController plc;
  auto com = plc.Connect<TSynPlcCom>();
  ASSERT_TRUE(com);
  ASSERT_TRUE(com->UploadPlcFile("//EMPTY.TXT", folder / "EMPTY.TXT", 0));
  const auto files = plc.FileRequests();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].sub, 2);
  EXPECT_EQ(files[0].mode, 6);
  EXPECT_EQ(files[0].size, 0u);
  EXPECT_EQ(files[1].sub, 3);
}

// A missing PC file fails with PlcFileOpenRefused before anything is sent to the controller.
TEST(PcFileTest, UploadOfAMissingPcFileSendsNothing) {
  ScratchFolder folder;
  FakeController plc;
  auto com = plc.Connect<TSynPlcCom>();
  ASSERT_TRUE(com);
  EXPECT_FALSE(com->UploadPlcFile("//A.TXT", folder / "none.txt", 0));
  EXPECT_EQ(com->LastError, err::PlcFileOpenRefused);
  EXPECT_TRUE(plc.FileRequests().empty());
}

// The source is called for each 220-byte piece just before that piece's write. The count of writes
// already sent at each call (0, 1, 2, 3, 4) shows nothing is read ahead, and 1000 bytes split into
// four pieces of 220 and a last piece of 120.
TEST(PcFileTest, WriteTakesEachRequestsBytesFromTheSourceJustBeforeSendingIt) {
  FakeController plc;
  auto com = plc.Connect<TSynPlcCom>();
  ASSERT_TRUE(com);
  const Bytes content = Pattern(1000, 4);
  struct Piece {
    uint64_t offset;
    std::size_t size;
    std::size_t writesSent;
    bool operator==(const Piece&) const = default;
  };
  std::vector<Piece> pieces;
  auto writesSent = [&plc] {
    std::size_t n = 0;
    for (const auto& r : plc.FileRequests()) n += r.sub == 5 ? 1 : 0;
    return n;
  };
  const PlcDataSource source = [&](uint64_t offset, std::span<uint8_t> piece) {
    pieces.push_back({offset, piece.size(), writesSent()});
    std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(offset), piece.size(), piece.begin());
    return true;
  };
  ASSERT_TRUE(com->WritePlcFileFrom("//S.BIN", 1000, source, std::nullopt, std::nullopt)) << com->LastError;
  const std::vector<Piece> expected = {
      {0, 220, 0}, {220, 220, 1}, {440, 220, 2}, {660, 220, 3}, {880, 120, 4}};
  EXPECT_EQ(pieces, expected);
  ASSERT_TRUE(plc.Entry("//S.BIN"));
  EXPECT_EQ(plc.Entry("//S.BIN")->content, content);

  // A source that fails stops the write before its request and closes the file.
  plc.ClearRecords();
  // The source succeeds for offsets 0 and 220 and fails at 440, so exactly two writes go out, then
  // the close, and the write fails with PlcFileOpenRefused.
  const PlcDataSource failing = [](uint64_t offset, std::span<uint8_t>) { return offset < 440; };
  EXPECT_FALSE(com->WritePlcFileFrom("//T.BIN", 1000, failing, std::nullopt, std::nullopt));
  EXPECT_EQ(com->LastError, err::PlcFileOpenRefused);
  EXPECT_EQ(writesSent(), 2u);
  EXPECT_EQ(plc.FileRequests().back().sub, 3);
  EXPECT_EQ(plc.OpenHandles(), 0u);
}

// The change is made once, at the first per-piece progress. The unchanged file uploads whole; a
// file that grows, shrinks or is rewritten at the same size fails with PlcFileOpenRefused and a
// message naming it. The piece ending at kSize is never sent, and the file is still closed.
TEST(PcFileTest, UploadOfAPcFileThatChangesWhileItIsSentFailsBeforeItsLastPiece) {
  // Larger than the reader's buffer, so that the file is read in several refills.
  constexpr std::size_t kSize = 100 * 1024;
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> change;  // after the first piece was sent
  };
  const std::vector<Case> cases = {
      {"stays as it is", nullptr},
      {"grows",
       [](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::app) << "more"; }},
      {"shrinks", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 1000), 0); }},
      {"is rewritten at its size",
       [](const std::string& path) {
         // Overwrites the last ten bytes in place, so the size stays the same and only the content
         // and the modification time change.
         std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
         out.seekp(kSize - 10);
         out << "0123456789";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    const std::string path = folder / "BIG.BIN";
    const Bytes content = Pattern(kSize, 6);
    WriteBytes(path, content);
    SetModified(path, 1651410309);  // so that a write now changes its time
    FakeController plc;
    auto com = plc.Connect<TSynPlcCom>();
    ASSERT_TRUE(com);
    bool changed = false;
    com->OnProgress = [&](int, int phase, uint32_t, const char*) {
      // The flag keeps the change to a single time even though progress fires for every piece.
      if (phase == 1 && !changed && c.change) {
        changed = true;
        c.change(path);
      }
    };
    const bool sent = com->UploadPlcFile("//BIG.BIN", path, 0);
    const auto files = plc.FileRequests();
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files.front().size, kSize) << "the open announces the size the file had";
    EXPECT_EQ(plc.OpenHandles(), 0u);
    if (!c.change) {
      ASSERT_TRUE(sent) << com->LastError;
      EXPECT_EQ(plc.Entry("//BIG.BIN")->content, content);
      continue;
    }
    EXPECT_FALSE(sent);
    EXPECT_EQ(com->LastError, err::PlcFileOpenRefused);
    EXPECT_NE(com->LastErrorText.find("PC file " + path + " changed while it was sent"), std::string::npos)
        << com->LastErrorText;
    // No write ending exactly at kSize may appear, since the change must be caught before the last
    // piece goes out.
    for (const FileRequest& r : files)
      EXPECT_FALSE(r.sub == 5 && r.offset + r.count == kSize) << "the last piece went out";
    EXPECT_EQ(files.back().sub, 3);
  }
}

}  // namespace
}  // namespace corvane::test
